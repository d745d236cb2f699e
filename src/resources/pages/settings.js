// Every text that comes from the state goes through esc() before it is part of markup.

let dir = null; // the last state, for the directory
let category = 'Popular';

function post(action, args) {
  window.webkit.messageHandlers.settings.postMessage(Object.assign({ action }, args || {}));
}

function $(id) { return document.getElementById(id); }

function esc(text) {
  return String(text === undefined || text === null ? '' : text)
    .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function iconURL(name) {
  const body = Object.prototype.hasOwnProperty.call(ICONS, name) && typeof ICONS[name] === 'string' ? ICONS[name] : '';
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="black" stroke-width="2" '
    + 'stroke-linecap="round" stroke-linejoin="round">' + body + '</svg>';
  return "url('data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg).replace(/'/g, '%27') + "')";
}

function icon(name) {
  return '<span class="m-icon" style="--icon: ' + esc(iconURL(name)) + '"></span>';
}

function tile(name, colour) {
  if (!colour) return '<span class="tile neutral">' + icon(name) + '</span>';
  return '<span class="tile" style="--tile-bg: var(--t-' + esc(colour) + ')">' + icon(name) + '</span>';
}

function picture(entry) {
  if (typeof entry.icon === 'string' && entry.icon) return '<span class="tile app"><img alt="" src="' + esc(entry.icon) + '"></span>';
  return tile(entry.how === 'signin' ? 'server' : 'plug');
}

function list(value) { return Array.isArray(value) ? value : []; }

function sw(id, on, attrs) {
  return '<button class="switch' + (on ? ' on' : '') + '" type="button" role="switch" aria-checked="' + (on ? 'true' : 'false') + '"'
    + (id ? ' id="' + id + '"' : '') + (attrs || '') + '></button>';
}

function setSwitch(element, on) {
  element.classList.toggle('on', !!on);
  element.setAttribute('aria-checked', on ? 'true' : 'false');
}

function serviceRows(s) {
  const services = list(s.services);
  if (!services.length) return '<div class="empty">Nothing connected yet.</div>';
  let html = '';
  for (const service of services) {
    const connections = list(service.connections);
    const parts = connections.map((c) => {
      const users = list(c.users);
      let line = users.length ? 'Connected · used by ' + users.join(', ') : 'Connected, no app uses it yet';
      if (c.since) line += ' · since ' + c.since;
      return line;
    });
    if (list(service.via).length) parts.push('Used by ' + list(service.via).join(', '));
    if (!parts.length) parts.push('Not used now');
    html += '<div class="row" data-service="' + esc(service.id) + '">' + picture(service)
      + '<div class="label">' + esc(service.name) + '<div class="sub">' + esc(parts.join(' · ')) + '</div></div>';
    if (connections.length === 1)
      html += '<div class="trail"><button class="m-button" type="button" data-disconnect="' + esc(connections[0].key) + '">Disconnect</button></div>';
    html += '</div>';
    for (const c of connections.slice(1))
      html += '<div class="row nested" data-service="' + esc(service.id) + '"><div class="label">' + esc(c.name) + '</div>'
        + '<div class="trail"><button class="m-button" type="button" data-disconnect="' + esc(c.key) + '">Disconnect</button></div></div>';
  }
  return html;
}

function renderDir() {
  if (!dir) return;
  const query = $('dirSearch').value.trim().toLowerCase();
  const names = ['Popular'].concat(list(dir.categories), ['All']);
  $('dirChips').innerHTML = names.map((name) =>
    '<button type="button" data-chip="' + esc(name) + '"' + (!query && name === category ? ' class="on"' : '') + '>' + esc(name) + '</button>').join('');
  const entries = list(dir.directory);
  let shown;
  if (query) shown = entries.filter((e) => [e.name, e.about, e.category].join(' ').toLowerCase().includes(query));
  else if (category === 'Popular') shown = entries.filter((e) => e.popular).sort((a, b) => a.popular - b.popular);
  else if (category === 'All') shown = entries.slice().sort((a, b) => String(a.name).localeCompare(String(b.name)));
  else shown = entries.filter((e) => e.category === category);
  if (!shown.length) {
    $('dirList').innerHTML = '<div class="empty">' + (query ? 'Not in the list: if it has an MCP server, paste its address below.'
      : 'Everything here is connected.') + '</div>';
    return;
  }
  $('dirList').innerHTML = shown.map((e) => '<div class="row" data-entry="' + esc(e.id) + '">' + picture(e)
    + '<div class="label">' + esc(e.name) + (e.new ? '<span class="badge">New</span>' : '')
    + '<div class="sub">' + esc(e.about) + (e.how === 'key' ? ' · with a key you paste' : '') + '</div></div>'
    + '<div class="trail"><button class="m-button" type="button" data-connect="' + esc(e.id) + '">Connect…</button></div></div>').join('');
}

function usagePart(row) {
  if (row.kind === 'accessibility') return 'Typing and clicking for your apps';
  const users = list(row.users);
  return users.length ? 'Used by ' + users.join(', ') : 'No app uses it';
}

function accessSub(row) {
  const users = list(row.users);
  switch (row.state) {
  case 'off': return typeof row.why === 'string' && row.why ? 'Not allowed: ' + row.why : 'Turned off in the desktop’s settings · ' + usagePart(row);
  case 'reset': return 'Off · the next app that needs it asks you';
  case 'blocked': return 'Off for every app' + (users.length ? ' · ' + users.join(', ') + ' had it' : '');
  case 'unasked': return 'Not asked yet · ' + usagePart(row);
  default: return usagePart(row);
  }
}

function mailRow(s) {
  if (!s.mail) return '';
  const mail = s.mail;
  let sub, label;
  if (Array.isArray(mail.accounts)) {
    sub = mail.accounts.length ? mail.accounts.join(', ') : 'No mail accounts on this computer';
    label = 'Check Again';
  } else {
    sub = mail.denied === true ? 'Not allowed to read your mail accounts' : 'See your mail accounts; this opens your mail program';
    label = mail.denied === true ? 'Try Again' : 'Check';
  }
  return '<div class="row">' + tile('mail', 'blue') + '<div class="label">Mail<div class="sub">' + esc(sub) + '</div></div>'
    + '<div class="trail"><button id="mailButton" class="m-button" type="button">' + label + '</button></div></div>';
}

function accessRows(s) {
  const cards = { web: '', mac: mailRow(s), privacy: '' };
  for (const row of list(s.access)) {
    if (!Object.prototype.hasOwnProperty.call(cards, row.group)) continue;
    let sub = esc(accessSub(row));
    if (row.kind === 'automation') {
      const icons = list(s.controlled).filter((c) => typeof c.icon === 'string' && c.icon);
      if (icons.length) sub += '<span class="apps">' + icons.map((c) => '<img alt="" title="' + esc(c.name) + '" src="' + esc(c.icon) + '">').join('') + '</span>';
    }
    cards[row.group] += '<div class="row" data-kind="' + esc(row.kind) + '">' + tile(row.icon, row.color)
      + '<div class="label">' + esc(row.label) + '<div class="sub">' + sub + '</div></div>'
      + '<div class="trail">' + sw('', row.state === 'on', ' data-access="' + esc(row.kind) + '" data-mac="' + (row.mac ? '1' : '') + '"') + '</div></div>';
  }
  for (const group of Object.keys(cards)) $('access-' + group).innerHTML = cards[group];
}

function mcpRows(s) {
  const servers = list(s.mcp);
  if (!servers.length) return '<div class="empty">None in Claude or Claude Code.</div>';
  return servers.map((m) => '<div class="row">' + tile('server') + '<div class="label">' + esc(m.name) + '<div class="sub">'
    + (m.supported ? 'Set up in ' + esc(m.from) + '. Your apps can use its tools · <code>' + esc(m.runs) + '</code>'
      : 'Set up in ' + esc(m.from) + ' · web servers there aren’t supported yet') + '</div></div></div>').join('');
}

function updatesRows(s) {
  if (s.updates === null || s.updates === undefined)
    return '<div class="row">' + tile('refresh-cw', 'gray') + '<div class="label">Version ' + esc(s.version)
      + '<div class="sub">This build doesn’t update itself</div></div></div>';
  return '<div class="row">' + tile('refresh-cw', 'gray') + '<div class="label">Install updates automatically<div class="sub">Version '
    + esc(s.version) + ' · <span id="checkNow" class="link">Check Now</span></div></div><div class="trail">' + sw('updatesSwitch', s.updates === true) + '</div></div>';
}

function render(s) {
  if (!s || typeof s !== 'object') return;
  $('services').innerHTML = serviceRows(s);
  dir = s;
  renderDir();
  setSwitch($('withoutAsking'), s.withoutAsking === true);
  accessRows(s);
  $('mcp').innerHTML = mcpRows(s);
  $('updates').innerHTML = updatesRows(s);
  for (const button of $('mode').querySelectorAll('button')) button.classList.toggle('on', button.dataset.mode === s.mode);
  setSwitch($('usage'), s.usage === true);
  $('apiKeyRow').hidden = s.claudeCode === true;
  $('apiKeyState').textContent = s.hasAPIKey === true ? 'Saved' : 'Not set';

  for (const button of document.querySelectorAll('[data-disconnect]'))
    button.addEventListener('click', () => post('disconnect', { key: button.dataset.disconnect }));
  for (const input of document.querySelectorAll('[data-access]'))
    input.addEventListener('click', () => {
      const on = !input.classList.contains('on');
      setSwitch(input, on);
      post(input.dataset.mac ? 'mac' : 'forAll', { kind: input.dataset.access, on });
    });
  const mail = $('mailButton');
  if (mail) mail.addEventListener('click', () => post('mail'));
  const updates = $('updatesSwitch');
  if (updates) updates.addEventListener('click', () => { const on = !updates.classList.contains('on'); setSwitch(updates, on); post('updates', { on }); });
  const checkNow = $('checkNow');
  if (checkNow) checkNow.addEventListener('click', () => post('checkNow'));
}

function connectAddress() {
  const address = $('dirAddress').value.trim();
  if (address) post('connectAddress', { address });
}

$('dirSearch').addEventListener('input', renderDir);
$('dirChips').addEventListener('click', (event) => {
  const chip = event.target.closest('[data-chip]');
  if (!chip) return;
  category = chip.dataset.chip;
  $('dirSearch').value = '';
  renderDir();
});
$('dirList').addEventListener('click', (event) => {
  const button = event.target.closest('[data-connect]');
  if (button) post('connect', { id: button.dataset.connect });
});
$('dirConnect').addEventListener('click', connectAddress);
$('dirAddress').addEventListener('keydown', (event) => { if (event.key === 'Enter') connectAddress(); });
for (const id of ['withoutAsking', 'usage'])
  $(id).addEventListener('click', () => { const on = !$(id).classList.contains('on'); setSwitch($(id), on); post(id, { on }); });
for (const button of $('mode').querySelectorAll('button')) button.addEventListener('click', () => post('mode', { mode: button.dataset.mode }));
$('apiKey').addEventListener('click', () => post('apiKey'));
$('modeTile').outerHTML = tile('sun-moon', 'indigo');
$('usageTile').outerHTML = tile('chart-column', 'blue');
$('keyTile').outerHTML = tile('key-round', 'gray');
document.addEventListener('contextmenu', (event) => event.preventDefault());
post('loaded');
