// Every text that comes from an app or a project (names, kinds, notes) is set
// as text, never as markup.

let mode = 'light';
let current = null; // the last state drawn
const open = {}; // project key → open, kept across renders

function post(action, args) {
  window.webkit.messageHandlers.sidebar.postMessage(Object.assign({ action }, args || {}));
}

function $(id) { return document.getElementById(id); }

function iconURL(name) {
  const body = Object.prototype.hasOwnProperty.call(ICONS, name) && typeof ICONS[name] === 'string' ? ICONS[name] : '';
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="black" stroke-width="2" '
    + 'stroke-linecap="round" stroke-linejoin="round">' + body + '</svg>';
  return "url('data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg).replace(/'/g, '%27') + "')";
}

function icon(name, cls) {
  const span = document.createElement('span');
  span.className = 'm-icon' + (cls ? ' ' + cls : '');
  span.style.setProperty('--icon', iconURL(name));
  return span;
}

function make(tag, cls, text) {
  const element = document.createElement(tag);
  if (cls) element.className = cls;
  if (text !== undefined) element.textContent = text;
  return element;
}

function button(cls, text, title) {
  const element = make('button', cls, text);
  element.type = 'button';
  if (title) element.title = title;
  return element;
}

function placeIcon(holder, name) {
  holder.replaceWith(icon(name));
}

placeIcon($('apps-icon'), 'grid-2x2-plus');
placeIcon($('new-icon'), 'plus');
placeIcon($('account-icon'), 'circle-user-round');
$('account-chevron').replaceWith(icon('chevron-up', 'chevron-account'));
$('newSpace').appendChild(icon('plus'));
$('newSpace').addEventListener('click', () => Spaces.newSpace());

/* ---------- held rows and their tip ---------- */

const heldTip = make('div', 'm-tooltip held-tip');
document.body.appendChild(heldTip);
let tipTimer = null;

function hideHeldTip() {
  clearTimeout(tipTimer);
  tipTimer = null;
  heldTip.classList.remove('on');
}

function showHeldTip(element) {
  const text = element.dataset.held;
  heldTip.replaceChildren(make('span', 'tip-spin'), make('span', null, text));
  const box = element.getBoundingClientRect();
  heldTip.style.left = '0px';
  heldTip.style.top = (box.bottom + 4) + 'px';
  const width = heldTip.offsetWidth;
  const left = Math.max(6, Math.min(box.left + 10, window.innerWidth - width - 6));
  heldTip.style.left = left + 'px';
  heldTip.classList.add('on');
}

document.addEventListener('mouseover', (event) => {
  clearTimeout(tipTimer);
  tipTimer = null;
  const held = event.target.closest ? event.target.closest('[data-held]') : null;
  if (!held) {
    heldTip.classList.remove('on');
    return;
  }
  tipTimer = setTimeout(() => showHeldTip(held), 150);
});
document.addEventListener('mousedown', hideHeldTip, true);

function hold(element, text) {
  if (!text) return;
  element.classList.add('held');
  element.dataset.held = text;
}

/* ---------- rows ---------- */

function subtitle(app) {
  let sub = app.flow ? 'Automation' : (app.kind === app.name ? '' : String(app.kind || ''));
  if (!app.on) sub = sub ? sub + ' \u00b7 Off' : 'Off';
  return sub;
}

function tile(app) {
  const box = make('span', 'tile');
  if (typeof app.image === 'string' && app.image.startsWith('data:image/')) {
    const picture = document.createElement('img');
    picture.alt = '';
    picture.src = app.image;
    box.appendChild(picture);
  } else {
    box.appendChild(icon(app.icon));
  }
  return box;
}

function names(name, sub) {
  const box = make('span', 'names');
  box.appendChild(make('span', 'name', name));
  if (sub) box.appendChild(make('span', 'sub', sub));
  return box;
}

function appRow(app, state, heldText, selected, indented) {
  if (typeof app.icon === 'string') ICONS[app.icon] = typeof app.svg === 'string' ? app.svg : '';
  const row = button('item app' + (indented ? ' piece' : ''));
  if (!app.on) row.classList.add('asleep');
  if (selected) row.classList.add('on');
  row.append(tile(app), names(String(app.name ?? ''), subtitle(app)));
  if (state.working && app.id === state.working) {
    const spinner = make('span', 'spinner');
    spinner.title = 'Working on it';
    row.appendChild(spinner);
  } else if (app.issues > 0) {
    const dot = make('span', 'dot');
    dot.title = 'Something isn\u2019t working: see its Activity';
    row.appendChild(dot);
  }
  if (app.id !== state.working) hold(row, heldText);
  row.addEventListener('click', () => {
    if (!row.classList.contains('held')) post('app', { id: app.id });
  });
  return row;
}

function projectRow(entry, state, heldText, into) {
  const pieces = entry.pieces;
  const key = entry.key;
  const ids = pieces.map((piece) => piece.id);
  const holdsSelected = ids.includes(state.selected);
  if (holdsSelected && !(key in open)) open[key] = true;
  ICONS._project = typeof entry.svg === 'string' ? entry.svg : '';

  const row = button('item app project');
  if (open[key]) row.classList.add('open');
  if (holdsSelected && state.view === 'project') row.classList.add('on');
  const box = make('span', 'tile');
  box.title = 'Show or hide its pieces';
  box.append(icon('_project', 'proj'), icon('chevron-right', 'chev'));
  box.addEventListener('click', (event) => {
    event.stopPropagation();
    open[key] = !open[key];
    render(current);
  });
  row.append(box, names(String(entry.name ?? ''), pieces.length + ' pieces'));
  const worked = state.working && ids.includes(state.working);
  if (!worked && pieces.some((piece) => piece.issues > 0)) {
    const dot = make('span', 'dot');
    dot.title = 'Something in it isn\u2019t working';
    row.appendChild(dot);
  }
  row.addEventListener('click', () => {
    if (!heldText) post('project', { id: entry.id });
  });
  into.appendChild(row);
  if (open[key])
    for (const piece of pieces)
      into.appendChild(appRow(piece, state, heldText, piece.id === state.selected && state.view !== 'project', true));
  return row;
}

/* ---------- notes ---------- */

function note(cls, lead, title, body) {
  const area = $('note');
  const box = make('div', 'm-callout' + (cls ? ' ' + cls : ''));
  const head = make('div', 'c-head');
  if (lead) head.appendChild(icon(lead, 'c-lead'));
  head.appendChild(make('span', 'c-title', title));
  box.appendChild(head);
  if (body) box.appendChild(make('div', 'c-body', body));
  area.replaceChildren(box);
  area.hidden = false;
  return box;
}

function noteButton(box, label, action) {
  const act = button('m-button raised c-act', label);
  act.addEventListener('click', action);
  box.appendChild(act);
  return act;
}

function noteClose(box, action) {
  const close = button('m-icon-button c-close', undefined, 'Close');
  close.appendChild(icon('x'));
  close.addEventListener('click', action);
  box.appendChild(close);
}

function hideNote() {
  $('note').replaceChildren();
  $('note').hidden = true;
}

function update(offer, workingApp) {
  if (offer.ready) {
    const box = note('alert', 'refresh-cw', 'Update downloaded',
      '{{brand}} ' + offer.version + ' is downloaded and its signature checked. Build and install it from the archive.');
    noteButton(box, 'Show Archive', () => post('updateInstall'));
    if (!offer.critical) noteClose(box, () => post('updateDismiss'));
    return;
  }
  const text = offer.failure ? String(offer.failure) : 'A new version of {{brand}} is available.';
  const box = note('alert', 'refresh-cw', 'Update to see what\u2019s new', text);
  const act = noteButton(box, 'Update', () => post('updateInstall'));
  if (workingApp) {
    act.disabled = true;
    act.title = 'After ' + workingApp.name + ' finishes';
  }
  if (!offer.critical) noteClose(box, () => post('updateDismiss'));
}

function creditsOut() {
  const box = note('alert', 'triangle-alert', 'You\u2019re out of credits', 'Your apps\u2019 AI and building with {{brand}} stop until you add more.');
  noteButton(box, 'Get credits', () => post('usage'));
}

function paceNote(pace) {
  const box = note('', null, 'Credits running low', String(pace.body ?? ''));
  noteButton(box, 'See Usage', () => post('usage'));
  noteClose(box, () => post('paceDismiss', { id: pace.id }));
}

function callout(message) {
  if (!message) {
    hideNote();
    return;
  }
  const box = note('', null, String(message.title ?? ''), message.body ? String(message.body) : '');
  if (message.label) noteButton(box, String(message.label), () => post('messageAct', { id: message.id }));
  noteClose(box, () => post('messageDismiss', { id: message.id }));
  post('messageShown', { id: message.id });
}

/* ---------- the Account menu ---------- */

const accountMenu = $('accountMenu');

function accountItem(name, label, action, checked) {
  const item = button('a-item');
  item.append(icon(name), make('span', 'label', label));
  if (checked) item.appendChild(icon('check', 'a-check'));
  item.addEventListener('click', (event) => {
    event.stopPropagation();
    accountMenu.hidden = true;
    action();
  });
  accountMenu.appendChild(item);
}

function buildAccountMenu(state) {
  accountMenu.replaceChildren();
  accountItem('settings', 'Settings\u2026', () => post('settings'));
  if (state.hasAccount) accountItem('gauge', 'Usage\u2026', () => post('usage'));
  if (state.feedback) accountItem('message-circle', 'Send Feedback\u2026', () => post('feedback'));
  accountMenu.appendChild(make('div', 'm-menu-separator'));
  accountMenu.appendChild(make('div', 'a-head', 'Appearance'));
  accountItem('sun', 'Light', () => post('appearance', { mode: 'light' }), mode === 'light');
  accountItem('moon', 'Dark', () => post('appearance', { mode: 'dark' }), mode === 'dark');
}

$('account').addEventListener('click', (event) => {
  event.stopPropagation();
  accountMenu.hidden = !accountMenu.hidden;
});
document.addEventListener('click', (event) => {
  if (!accountMenu.hidden && !accountMenu.contains(event.target)) accountMenu.hidden = true;
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') accountMenu.hidden = true;
});

$('new').addEventListener('click', () => {
  if (!$('new').classList.contains('held')) post('new');
});

/* ---------- drawing ---------- */

function render(state) {
  if (!state || typeof state !== 'object') return;
  current = state;
  mode = state.mode === 'dark' ? 'dark' : 'light';
  document.documentElement.classList.toggle('dark', mode === 'dark');
  const apps = Array.isArray(state.apps) ? state.apps : [];
  const projects = Array.isArray(state.projects) ? state.projects : [];

  const workingApp = state.working ? apps.find((app) => app.id === state.working) : null;
  if (state.update) update(state.update, workingApp);
  else if (state.creditsOut) creditsOut();
  else if (state.pace) paceNote(state.pace);
  else callout(state.message || null);

  const heldText = workingApp ? 'Waiting for ' + workingApp.name + ' to finish' : '';
  const newRow = $('new');
  newRow.classList.toggle('on', !!state.picking);
  newRow.classList.remove('held');
  delete newRow.dataset.held;
  hold(newRow, heldText);
  $('account').classList.toggle('on', !!state.settings);

  Spaces.render($('list'), { loose: state.loose, spaces: state.spaces, projects }, (entry, into) => {
    const pieces = Array.isArray(entry.pieces) ? entry.pieces : [];
    if (pieces.length === 1) {
      const row = appRow(pieces[0], state, heldText, pieces[0].id === state.selected, false);
      into.appendChild(row);
      return row;
    }
    return projectRow(Object.assign({}, entry, { pieces }), state, heldText, into);
  });
  buildAccountMenu(state);
}

document.addEventListener('contextmenu', (event) => event.preventDefault());

post('loaded');
