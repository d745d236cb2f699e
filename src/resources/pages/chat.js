let ICONS = /*ICONS*/;

let running = false;
let images = [];
let reading = 0;
let turn = null;
let pinned = true;
let placed = -1;
let replaying = false; // chat.load is drawing a stored chat
// While the log holds only the newest part of a long transcript: the load it
// came with, the index of its first entry, the versions of all the builder's
// turns (once known) and a version the person wants to see.
let transcript = null;
let historyData = null;
let locked = false;
let appName = 'your app';
let creditsOffered = false;
let newApp = null;
let notes = { chat: null, new: null };
let openVersion = null, S = null, allIcons = null, recordingId = null, activityShown = false;
let choices = null;
let waitingFor = null;
let startingTimer = null;
let earlyEnter = false; // Enter pressed before the page was decided

const MAX_IMAGES = 5;

const ACCESS = {
  internet: 'internet', screenshots: 'your screenshots', notifications: 'notifications', ai: 'AI',
  files: 'a folder of yours', clipboard: 'your clipboard', typing: 'what you type', accounts: 'an account of yours',
  mcp: 'your MCP tools', shortcuts: 'your shortcuts', automation: 'control of other apps', shell: 'full access to your computer',
  microphone: 'the microphone', camera: 'the camera', screen: 'to record your screen', calendar: 'your calendar',
  reminders: 'your reminders', contacts: 'your contacts', location: 'your location',
};
const FOLDER = {
  desktop: 'your Desktop', downloads: 'your Downloads', documents: 'your Documents', screenshots: 'your screenshots folder',
};
const ACCESS_WARNING = {
  shell: 'It can do anything you can do on this computer: read, change or delete any file and send data to the web, whatever else it has.',
};
const IDEAS = [
  'Build the app you always wanted for your computer…',
  'Build an agent that reads your inbox every morning and tells you what matters…',
  'Build an automation that files every download where it belongs…',
  'Build an app, an agent and an automation that work together…',
];

/* ---------- shared helpers ---------- */

function post(action, args) {
  window.webkit.messageHandlers.personalize.postMessage(Object.assign({ action }, args || {}));
}

function $(id) { return document.getElementById(id); }

function esc(text) {
  return String(text ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function iconURL(name) {
  const body = Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name] : '';
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="black" stroke-width="2" '
    + 'stroke-linecap="round" stroke-linejoin="round">' + body + '</svg>';
  return "url('data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg).replace(/'/g, '%27') + "')";
}

function icon(name, cls) {
  return '<span class="m-icon' + (cls ? ' ' + esc(cls) : '') + '" style="--icon:' + iconURL(name) + '"></span>';
}

function setIcon(element, name) { element.style.setProperty('--icon', iconURL(name)); }

function make(tag, cls, html) {
  const element = document.createElement(tag);
  if (cls) element.className = cls;
  if (html !== undefined) element.innerHTML = html;
  return element;
}

function button(cls, html, title) {
  const element = make('button', cls, html);
  element.type = 'button';
  if (title) element.title = title;
  // An icon alone names nothing, and the tooltip takes the title away on hover.
  if (title && !element.textContent.trim()) element.setAttribute('aria-label', title);
  return element;
}

function joinAnd(names) {
  if (names.length < 2) return names.join('');
  return names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
}

function reducedMotion() { return matchMedia('(prefers-reduced-motion: reduce)').matches; }

/* ---------- reply text ---------- */

const KEY_NAMES = '⌫|⌦|⏎|↩|↑|↓|←|→|Space|Tab|Esc|Enter|Return|F\\d{1,2}|[A-Z0-9]|[=\\[\\];\',./`]';
const MODIFIER_KEYS = new RegExp('(?:[⌃⌥⇧⌘]{1,4}|(?:\\b(?:Ctrl|Alt|Shift|Super)\\+){1,4})(?:-click|' + KEY_NAMES + ')?', 'g');

function keys(html) {
  const samples = [];
  html = html.replace(/\[\[copy:(.+?)\]\]/g, (whole, text) => {
    samples.push(text);
    return '\u0000' + (samples.length - 1) + '\u0000';
  });
  html = html.replace(/<b>(Enter|Return|Esc|Escape|Tab|Space)<\/b>/g, '<kbd>$1</kbd>');
  html = html.replace(MODIFIER_KEYS, (cap) => '<kbd>' + cap + '</kbd>');
  return html.replace(/\u0000(\d+)\u0000/g, (whole, n) => samples[n]
    + '<button type="button" class="copy-sample" title="Copy" data-copy="' + samples[n] + '">' + icon('copy', 's12') + '</button>');
}

function inline(text) {
  let html = esc(text);
  html = html.replace(/\*\*(.+?)\*\*/g, '<b>$1</b>');
  html = html.replace(/`([^`]+)`/g, '<code>$1</code>');
  return keys(html);
}

const ACCESS_LINE = /^\s*ACCESS:\s*([a-z]+)(?:\(([a-z]+)\))?(?:\s*@([a-z0-9_-]+))?\s*(?:[—–-]|:)\s*(.*)$/;
const TABLE_ROW = /^\s*\|.*\|\s*$/;
const TABLE_RULE = /^\s*\|(?:\s*:?-+:?\s*\|)+\s*$/;

function cells(line) {
  return line.trim().replace(/^\|/, '').replace(/\|$/, '').split('|').map((cell) => cell.trim());
}

function tableHTML(rows) {
  const align = cells(rows[1]).map((rule) => rule.startsWith(':') && rule.endsWith(':') && rule.length > 1 ? 'center'
    : rule.endsWith(':') ? 'right' : '');
  const row = (line, tag) => '<tr>' + cells(line).map((cell, i) => '<' + tag + (align[i] ? ' class="al-' + align[i] + '"' : '') + '>'
    + inline(cell) + '</' + tag + '>').join('') + '</tr>';
  return '<div class="table"><table><thead>' + row(rows[0], 'th') + '</thead><tbody>'
    + rows.slice(2).map((line) => row(line, 'td')).join('') + '</tbody></table></div>';
}

function plainBlockHTML(lines) {
  if (!lines.length) return '';
  if (lines.every((line) => /^\s*[-•*] /.test(line)))
    return '<ul>' + lines.map((line) => '<li>' + inline(line.replace(/^\s*[-•*] /, '')) + '</li>').join('') + '</ul>';
  if (lines.every((line) => /^\s*\d+[.)] /.test(line))) {
    const start = parseInt(lines[0].trim(), 10);
    return '<ol' + (start !== 1 ? ' start="' + start + '"' : '') + '>'
      + lines.map((line) => '<li>' + inline(line.replace(/^\s*\d+[.)] /, '')) + '</li>').join('') + '</ol>';
  }
  return '<p>' + lines.map(inline).join('<br>') + '</p>';
}

function blockHTML(lines) {
  for (let i = 0; i + 1 < lines.length; i++) {
    if (!TABLE_ROW.test(lines[i]) || !TABLE_RULE.test(lines[i + 1])) continue;
    let end = i + 2;
    while (end < lines.length && TABLE_ROW.test(lines[end])) end++;
    return plainBlockHTML(lines.slice(0, i)) + tableHTML(lines.slice(i, end)) + plainBlockHTML(lines.slice(end));
  }
  return plainBlockHTML(lines);
}

// Reply text as safe HTML, with the missing features and at most one question it holds.
function md(text) {
  text = String(text ?? '');
  let plans = null;
  if (window.planDiagram) {
    // The plan script answers { text, taken } when it took plan blocks, else nothing.
    const found = planDiagram.take(text);
    if (found && Array.isArray(found.taken) && found.taken.length) {
      plans = found.taken;
      text = String(found.text ?? '');
    }
  }
  const missing = [];
  let question = null;
  const kept = [];
  for (const line of text.split('\n')) {
    let found;
    if (/^\s*CHANGE:/.test(line)) continue;
    if ((found = /^\s*MISSING:\s*(.*)$/.exec(line))) {
      missing.push(found[1].trim());
      continue;
    }
    let access = null;
    if ((found = ACCESS_LINE.exec(line)))
      access = { kind: found[1], folder: found[2] || null, piece: found[3] || null, reason: found[4].trim() };
    else if ((found = /^\s*INTERNET:\s*(.*)$/.exec(line)))
      access = { kind: 'internet', folder: null, piece: null, reason: found[1].trim() };
    if (access) {
      if (!question || !question.access) question = { access: [] };
      if (!question.access.some((a) => a.kind === access.kind && a.folder === access.folder && a.piece === access.piece))
        question.access.push(access);
      continue;
    }
    if ((found = /^\s*QUESTION:\s*(.*)$/.exec(line))) {
      question = { text: found[1].trim(), options: [] };
      continue;
    }
    if (question && !question.access && (found = /^\s*OPTION:\s*(.*)$/.exec(line))) {
      const parts = found[1].trim().split(/ [—–] /);
      question.options.push({ label: parts[0].trim(), detail: parts.slice(1).join(' — ').trim() });
      continue;
    }
    kept.push(line);
  }
  const blocks = [];
  let block = [];
  for (const line of kept) {
    if (line.trim() === '') {
      if (block.length) blocks.push(block);
      block = [];
    } else
      block.push(line);
  }
  if (block.length) blocks.push(block);
  let html = blocks.map(blockHTML).join('');
  if (question && !question.access && !question.options.length) {
    if (question.text) html += '<p>' + inline(question.text) + '</p>';
    question = null;
  }
  if (plans) {
    question = planDiagram.hold(plans, question);
    html = planDiagram.put(html, plans);
  }
  return { html, missing, question };
}

/* ---------- questions and access cards ---------- */

function closeQuestions() {
  for (const box of $('log').querySelectorAll('.question:not(.answered), .access-card:not(.answered)'))
    box.classList.add('answered');
}

function ask(q) {
  if (q.access) return askAccess(q);
  const box = make('div', 'question');
  box.innerHTML = '<div class="q-head">' + icon('circle-help') + '<span>' + inline(q.text) + '</span></div>';
  const list = make('div', 'q-options');
  q.options.forEach((option, index) => {
    const choice = button('q-option', '<span class="q-label">' + inline(option.label)
      + (index === 0 ? ' <span class="q-tag">Recommended</span>' : '') + '</span>'
      + (option.detail ? '<span class="q-detail">' + inline(option.detail) + '</span>' : ''));
    choice.addEventListener('click', () => {
      if (running || box.classList.contains('answered')) return;
      box.classList.add('answered');
      choice.classList.add('chosen');
      post('send', { text: option.label, images: [] });
    });
    list.append(choice);
  });
  const other = button('q-option q-else', '<span class="q-label">' + icon('pencil-line', 's14') + ' Something else…</span>');
  other.addEventListener('click', () => $('input').focus());
  list.append(other);
  box.append(list);
  return box;
}

function accessName(item) {
  if (item.kind === 'files' && item.folder && FOLDER[item.folder]) return FOLDER[item.folder];
  return ACCESS[item.kind] || item.kind;
}

function askAccess(q) {
  const card = make('div', 'access-card');
  const names = [...new Set(q.access.map(accessName))];
  let html = '<div class="a-title"><b>Needs ' + esc(joinAnd(names)) + ':</b></div>';
  if (q.access.length === 1)
    html += '<div class="a-reason">' + inline(q.access[0].reason) + '</div>';
  else
    for (const item of q.access) {
      const name = accessName(item);
      html += '<div class="a-reason">' + esc(name.charAt(0).toUpperCase() + name.slice(1)) + ': ' + inline(item.reason) + '</div>';
    }
  for (const kind of new Set(q.access.map((item) => item.kind)))
    if (ACCESS_WARNING[kind])
      html += '<div class="a-warning">' + icon('triangle-alert', 's14') + '<span>' + esc(ACCESS_WARNING[kind]) + '</span></div>';
  card.innerHTML = html;
  const row = make('div', 'a-buttons');
  const allow = button('m-button primary', 'Allow');
  const notNow = button('m-button raised', 'Not now');
  const answer = (allowed) => {
    if (running || card.classList.contains('answered')) return;
    card.classList.add('answered');
    post('access', {
      kinds: [...new Set(q.access.map((item) => item.kind))],
      allow: allowed,
      folders: [...new Set(q.access.filter((item) => item.folder).map((item) => item.folder))],
      items: q.access.map((item) => Object.assign({ kind: item.kind }, item.folder ? { folder: item.folder } : {},
        item.piece ? { piece: item.piece } : {})),
    });
    refreshPrimary();
  };
  allow.addEventListener('click', () => answer(true));
  notNow.addEventListener('click', () => answer(false));
  row.append(allow, make('span', 'or', 'or'), notNow);
  card.append(row);
  return card;
}

/* ---------- the log ---------- */

function appendMessage(element) {
  element.classList.add('msg');
  $('log').append(element);
  return element;
}

function formatSeconds(secs) {
  return secs < 60 ? secs + ' s' : Math.floor(secs / 60) + ' min ' + (secs % 60) + ' s';
}

function wireOpen(element) {
  element.classList.add('open');
  element.innerHTML = icon('play', 's14') + '<span></span>';
  element.querySelector('span:last-child').textContent = 'Open ' + appName;
  element.title = 'Open ' + appName + ' to try it';
  delete element.dataset.tip;
  element.addEventListener('click', () => post('launch'));
  return element;
}

function relabelOpenButtons() {
  for (const element of document.querySelectorAll('button.open')) {
    element.querySelector('span:last-child').textContent = 'Open ' + appName;
    element.title = 'Open ' + appName + ' to try it';
    delete element.dataset.tip;
  }
}

function refreshPrimary() {
  const opens = [...$('log').querySelectorAll('.row button.open')];
  const held = $('log').querySelector('.access-card:not(.answered), .mac-card');
  opens.forEach((element, index) => {
    const primary = index === opens.length - 1 && !held;
    element.className = 'm-button open ' + (primary ? 'primary' : 'raised');
  });
}

function undoRow() {
  const row = make('div', 'row');
  const undo = button('m-button raised', icon('undo-2', 's14') + 'Undo');
  undo.classList.add('undo');
  undo.addEventListener('click', () => post('undo'));
  row.append(wireOpen(button('m-button raised')), make('span', 'or', 'or'), undo);
  return row;
}

function missingBox(feature) {
  const box = make('div', 'missing', icon('triangle-alert', 's14')
    + '<div><b>{{brand}} can’t do this yet:</b> <span class="m-what"></span><br></div>');
  box.querySelector('.m-what').textContent = feature;
  const tell = button('link tell', 'Tell the {{brand}} team');
  tell.dataset.what = feature;
  tell.addEventListener('click', () => {
    let asked = '';
    for (let message = box.closest('.msg'); message; message = message.previousElementSibling)
      if (message.classList.contains('user')) {
        asked = message.dataset.text || '';
        break;
      }
    tell.disabled = true;
    tell.textContent = 'Sending…';
    post('reportMissing', { what: feature, asked });
  });
  box.querySelector('div').append(tell);
  return box;
}

// Draws a finished turn into `el`; returns its question, if any.
function drawTurn(el, r, steps, secs) {
  steps = steps.filter((step) => !(step.note && step.label === r.text));
  if (steps.length > 1) steps = steps.filter((step) => step.name !== 'brain');
  el.className = 'msg zelk' + (r.error ? ' error' : '') + (r.muted ? ' muted' : '');
  if (r.version) el.dataset.version = r.version;
  el.innerHTML = '';
  if (steps.length > 1) {
    const folded = make('details', 'steps');
    const summary = make('summary', '', '<span></span>' + icon('chevron-right', 's12'));
    summary.firstChild.textContent = 'Worked for ' + formatSeconds(secs) + ' · ' + steps.length + ' steps';
    folded.append(summary);
    for (const step of steps) {
      const line = make('div', step.note ? 'step note' : 'step', (step.note ? '' : icon(step.name, 's14')) + '<span></span>');
      line.lastChild.textContent = step.label;
      folded.append(line);
    }
    el.append(folded);
  }
  const reply = md(r.text);
  el.append(make('div', 'answer', reply.html));
  for (const feature of reply.missing) el.append(missingBox(feature));
  if (r.version) {
    const chip = button('version-chip', icon('history', 's12') + '<span></span>', 'See this version in the history');
    chip.lastChild.textContent = r.versionTitle || 'This version';
    chip.addEventListener('click', () => showVersion(r.version));
    el.append(chip);
  }
  if (r.undoable) el.append(undoRow());
  else if (r.open) {
    const row = make('div', 'row');
    row.append(wireOpen(button('m-button raised')));
    if (r.also) row.append(make('span', 'also', keys(esc(r.also))));
    el.append(row);
  }
  return reply.question;
}

function userMessage(text, pictures, base) {
  const element = make('div', 'user');
  element.dataset.text = String(text ?? '');
  const bubble = make('div', 'bubble');
  for (const url of Array.isArray(pictures) ? pictures : []) {
    const picture = make('img');
    picture.src = url;
    bubble.append(picture);
  }
  if (text) bubble.append(make('div', 'b-text'));
  if (text) bubble.lastChild.textContent = text;
  element.append(bubble);
  if (base !== undefined && base !== null) element.append(editButton(element, base));
  return element;
}

function plainMessage(role, text) {
  const element = make('div', 'zelk' + (role === 'error' ? ' error' : ' muted'));
  element.append(make('div', 'answer', md(text).html));
  return element;
}

function eventLine(e) {
  e = e || {};
  const icons = { undo: 'undo-2', redo: 'redo-2', added: 'blocks', note: 'pencil' };
  const what = String(e.text ?? '').replace(/^(Back to: |Restored: |Undid: |Redid: )/, '');
  const text = e.kind === 'undo' ? 'You undid “' + what + '”' : e.kind === 'redo' ? 'You redid “' + what + '”'
    : e.kind === 'start-over' ? 'You started over from the starting point' : e.kind === 'added' ? 'You added ' + what + ' (built-in)'
    : e.kind === 'note' ? String(e.text ?? '') : 'You went back to “' + what + '”';
  const line = make('div', 'event', icon(icons[e.kind] || 'rotate-ccw', 's12') + '<span></span>');
  line.lastChild.textContent = text;
  if (e.version) {
    line.classList.add('linked');
    line.addEventListener('click', () => showVersion(e.version));
  }
  return line;
}

function interruptedNotice(r) {
  const notice = make('div', 'interrupted', '<div class="i-text">' + icon('info', 's14') + '<span>Claude’s response was interrupted.</span></div>');
  const row = make('div', 'i-buttons');
  const edit = button('m-button raised', 'Edit prompt');
  edit.addEventListener('click', () => {
    const mine = [...$('log').querySelectorAll('.msg.user')].pop();
    const pencil = mine && mine.querySelector('.edit');
    if (pencil) pencil.click();
  });
  const again = button('m-button raised', 'Try again');
  again.addEventListener('click', () => {
    if (!running) post('retry', { text: r.text, base: r.base });
  });
  row.append(edit, again);
  notice.append(row);
  return notice;
}

// One stored entry as the log shows it; a question is open only on the
// transcript's last entry.
function storedEntry(entry, last) {
  if (entry.type === 'user') return userMessage(entry.text ?? '', entry.images || [], entry.version ?? '');
  if (entry.type === 'event') return eventLine(entry);
  if (entry.type === 'interrupted') return interruptedNotice(entry);
  if (entry.type === 'zelk' && Array.isArray(entry.steps)) {
    const el = make('div', 'zelk');
    const steps = entry.steps.map((step) => ({ name: step[0], label: step[1], note: step[2] === 'note' }));
    const question = drawTurn(el, entry, steps, entry.secs || 1);
    if (question) {
      const box = placeQuestion(el, question);
      if (!last) box.classList.add('answered');
    }
    return el;
  }
  return plainMessage(entry.type, entry.text ?? '');
}

// Stored entries from index `first` of a transcript of `total` entries.
function storedEntries(list, first, total) {
  const fragment = document.createDocumentFragment();
  list.forEach((entry, index) => {
    if (!entry) return;
    const element = storedEntry(entry, first + index === total - 1);
    element.classList.add('msg');
    fragment.append(element);
  });
  return fragment;
}

// Asks for the entries before the oldest shown, once at a time.
function askOlder() {
  if (!transcript || transcript.asking) return;
  transcript.asking = true;
  const want = transcript.want && transcript.versions ? transcript.versions[transcript.want] : undefined;
  const count = typeof want === 'number' && want < transcript.first ? Math.min(transcript.first - want + 1, 500) : 50;
  post('older', { load: transcript.load, before: transcript.first, count });
}

// Older entries come before the person reaches the top of what is shown.
function askOlderWhenNear() {
  if (transcript && $('log').scrollTop < 2 * $('log').clientHeight) askOlder();
}

// An older range goes in above the oldest shown entry a slice at a time,
// newest first, each slice sized to leave the frame to scrolling; what the
// person looks at stays where it is. A version the person asked to see brings
// the rest in at once. A new load or a cleared log stops it.
function insertOlder(owner, list, first) {
  const log = $('log');
  let next = list.length;
  let size = 4;
  let waited = false;
  const slice = () => {
    if (transcript !== owner) return;
    // A frame that scrolls paints what comes into view: the slice waits a
    // frame rather than add to it, once.
    if (Math.abs(log.scrollTop - placed) > 1 && !waited) {
      waited = true;
      requestAnimationFrame(slice);
      return;
    }
    waited = false;
    const start = performance.now();
    const fromBottom = log.scrollHeight - log.scrollTop;
    const from = owner.want ? 0 : Math.max(0, next - size);
    const count = next - from;
    replaying = true;
    try {
      const earlier = storedEntries(list.slice(from, next), first + from, Infinity);
      for (const element of earlier.children) element.classList.add('earlier');
      log.querySelector('.older').after(earlier);
    } finally {
      replaying = false;
    }
    log.scrollTop = log.scrollHeight - fromBottom;
    placed = log.scrollTop;
    next = from;
    // About 5 ms of work per frame, by what an entry cost in this slice.
    const each = Math.max(0.1, (performance.now() - start) / Math.max(1, count));
    size = Math.max(2, Math.min(50, Math.floor(5 / each)));
    if (next > 0) requestAnimationFrame(slice);
    else olderInserted(owner, first);
  };
  slice();
}

// The range is in: the next one may be asked for, or the version wanted shown.
function olderInserted(owner, first) {
  owner.first = first;
  owner.asking = false;
  refreshPrimary();
  const want = owner.want;
  if (!first) {
    $('log').querySelector('.older').remove();
    transcript = null;
  }
  if (want) {
    if (transcript) transcript.want = null;
    showInChat(want);
    return;
  }
  askOlderWhenNear();
}

function chatVersion(hash) {
  return document.querySelector('#log [data-version="' + CSS.escape(String(hash)) + '"]');
}

// Whether a version's turn is in the chat, drawn or still in the file.
function inChat(hash) {
  return !!chatVersion(hash) || !!(transcript && transcript.versions && Object.hasOwn(transcript.versions, String(hash)));
}

function showInChat(hash) {
  const element = chatVersion(hash);
  if (!element) {
    if (transcript && transcript.versions && Object.hasOwn(transcript.versions, String(hash))) {
      transcript.want = String(hash);
      askOlder();
    }
    return;
  }
  element.scrollIntoView({ block: 'center' });
  element.classList.remove('flash');
  void element.offsetWidth;
  element.classList.add('flash');
}

function placeQuestion(el, question) {
  const box = ask(question);
  el.querySelector('.answer').after(box);
  return box;
}

function showVersion(version) {
  openVersion = version;
  showTab('history', false);
}

function streamText(body, done) {
  const nodes = [];
  const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) nodes.push({ node: walker.currentNode, text: walker.currentNode.nodeValue });
  for (const item of nodes) item.node.nodeValue = '';
  const blocks = [...body.querySelectorAll('p, ul, ol, li, .table')];
  for (const block of blocks) block.classList.add('unwritten');
  let index = 0, written = 0;
  const timer = setInterval(() => {
    let budget = 3;
    while (budget > 0 && index < nodes.length) {
      const item = nodes[index];
      if (written === 0)
        for (let parent = item.node.parentNode; parent && parent !== body; parent = parent.parentNode)
          if (parent.classList) parent.classList.remove('unwritten');
      const chars = [...item.text];
      const take = chars.slice(written, written + budget).join('');
      item.node.nodeValue += take;
      const count = [...take].length;
      written += count;
      budget -= count;
      if (written >= chars.length) {
        index++;
        written = 0;
      }
    }
    scroll();
    if (index >= nodes.length) {
      clearInterval(timer);
      for (const block of blocks) block.classList.remove('unwritten');
      done();
    }
  }, 33);
}

function born() {
  const field = $('field');
  if (reducedMotion()) {
    $('input').focus();
    return;
  }
  const radius = parseFloat(getComputedStyle(field).borderTopLeftRadius) || 18;
  const w = field.offsetWidth, h = field.offsetHeight;
  const light = make('div', 'born');
  light.style.borderRadius = radius + 'px';
  light.innerHTML = '<svg width="' + w + '" height="' + h + '"><rect x="1" y="1" width="' + (w - 2) + '" height="' + (h - 2)
    + '" rx="' + radius + '" ry="' + radius + '" pathLength="1000"/></svg>';
  field.append(light);
  setTimeout(() => {
    light.remove();
    $('input').focus();
  }, 3300);
}

/* ---------- tabs and empty state ---------- */

// Until the window says what the page shows (an app's chat or the new-app
// view), the composer is out of sight yet keeps what is typed, and an Enter
// waits. True the first time the window says it.
function decided() {
  if (!document.body.classList.contains('undecided')) return false;
  document.body.classList.remove('undecided');
  return true;
}

// What was typed before the page was decided goes to the page that follows:
// sent on the early Enter where the composer can send, else left in it.
function takeEarlyKeys() {
  const enter = earlyEnter;
  earlyEnter = false;
  // The examples view has no field: the words stay in the composer under it.
  if (newApp && newApp.examples) return;
  chat.focus();
  grow();
  refreshGo();
  if (enter && document.activeElement === $('input')) pressEnter();
}

function pressEnter() {
  const input = $('input');
  // Only the stop button and Esc stop a run: what was typed waits here for its end.
  if (running) $('held').hidden = !input.value.trim() && !images.length;
  else send();
}

function refreshEmpty() {
  if (replaying) return;
  const empty = !$('log').children.length;
  document.body.classList.toggle('empty', empty);
  if (!newApp) $('input').placeholder = locked ? '' : empty ? 'Describe what you want…' : 'Reply';
  grow();
}

function starting() {
  document.body.classList.add('starting');
  clearTimeout(startingTimer);
  startingTimer = setTimeout(() => document.body.classList.remove('starting'), 4000);
}

function scroll(force) {
  if (replaying) return;
  const log = $('log');
  if (force) pinned = true;
  if (!pinned) return;
  log.scrollTop = log.scrollHeight;
  placed = log.scrollTop;
}

function showTab(name, fromToolbar) {
  if (!['chat', 'history', 'activity', 'settings'].includes(name)) return;
  $('psettings').hidden = true;
  if (!fromToolbar) post('tab', { name });
  if (name !== 'settings' && !$('settings').hidden && recordingId !== null) {
    recordingId = null;
    post('stopRecording');
  }
  if (name !== 'settings') closeIconPicker();
  if (newApp) {
    closeNewAppView();
    post('closeNewApp');
  }
  for (const region of ['history', 'activity', 'settings']) $(region).hidden = region !== name;
  $('log').hidden = name !== 'chat';
  $('composer').hidden = name !== 'chat';
  if (name === 'chat') {
    scroll(true);
    $('input').focus();
  } else
    post(name);
}

/* ---------- composer ---------- */

function grow() {
  const input = $('input');
  const inView = !!newApp && !newApp.examples;
  const max = inView ? 360 : 160;
  const min = document.body.classList.contains('empty') && !inView ? 96 : 56;
  input.style.height = 'auto';
  input.style.height = Math.max(min, Math.min(max, input.scrollHeight)) + 'px';
}

function refreshGo() {
  const go = $('go');
  go.classList.toggle('stop', running);
  go.innerHTML = running ? '<span class="ring"></span><span class="square"></span>' : icon('corner-down-left');
  go.title = running ? 'Stop' : 'Send';
  delete go.dataset.tip;
  go.disabled = locked || !!waitingFor || (!running && !$('input').value.trim() && !images.length);
}

function send() {
  if (running) {
    post('stop');
    return;
  }
  // The examples view has no field: nothing typed is sent from there.
  if (newApp && !newApp.canBuild) return;
  const text = $('input').value.trim();
  const pictures = images.slice();
  if (!text && !pictures.length) return;
  images = [];
  $('thumbs').innerHTML = '';
  $('input').value = '';
  grow();
  refreshGo();
  if (newApp) sendNewApp(text, pictures);
  else post('send', { text, images: pictures });
}

function drawThumbs() {
  const row = $('thumbs');
  row.innerHTML = '';
  images.forEach((url, index) => {
    const thumb = make('div', 'thumb');
    const picture = make('img');
    picture.src = url;
    const remove = button('remove', icon('x', 's12'), 'Remove');
    remove.addEventListener('click', () => {
      images.splice(index, 1);
      drawThumbs();
      refreshGo();
    });
    thumb.append(picture, remove);
    row.append(thumb);
  });
}

function addPictures(files) {
  for (const file of files) {
    if (!file.type.startsWith('image/')) continue;
    if (images.length + reading >= MAX_IMAGES) continue;
    reading++;
    const reader = new FileReader();
    reader.onload = () => {
      reading--;
      if (images.length < MAX_IMAGES) images.push(reader.result);
      drawThumbs();
      refreshGo();
    };
    reader.onerror = () => { reading--; };
    reader.readAsDataURL(file);
  }
}

function closeMenus(except) {
  for (const id of ['attachMenu', 'planMenu', 'modelMenu'])
    if (id !== except) $(id).hidden = true;
}

function menuItem(title, sub, current, off) {
  const item = button('m-menu-item' + (off ? ' off' : ''), '<span class="mi-title"></span>' + (sub ? '<span class="mi-sub"></span>' : '')
    + (current ? icon('check', 's14 mi-check') : ''));
  item.querySelector('.mi-title').textContent = title;
  if (sub) item.querySelector('.mi-sub').textContent = sub;
  return item;
}

// `first`: the first run, whose plan menu leaves out the credits.
function showChoices(data, first) {
  choices = data;
  const mode = data.mode;
  $('plan').firstChild.textContent = mode === 'prebuilt' ? 'Built-in features' : mode === 'zelkai_credits' ? '{{brand}} credits' : 'Your subscription';
  let modes = Array.isArray(data.modes) ? data.modes.slice() : [];
  if (first) modes = modes.filter((m) => m !== 'zelkai_credits');
  const plan = $('planMenu');
  plan.innerHTML = '';
  const rows = [
    ['subscription:claude', 'Your Claude subscription', 'Claude Code on this computer, with your plan'],
    ['prebuilt', 'Built-in features', 'Ready-made features, no AI'],
    ['-'],
    ['zelkai_credits', '{{brand}} credits', 'No Claude needed: {{brand}} pays the AI, you use your credits'],
  ];
  for (const [id, title, sub] of rows) {
    if (id === '-') {
      const separator = make('div', 'm-menu-separator');
      separator.hidden = modes.length < 2;
      plan.append(separator);
      continue;
    }
    if (!modes.includes(id)) continue;
    const item = menuItem(title, sub, id === mode);
    item.dataset.mode = id;
    item.addEventListener('click', () => {
      if (item.classList.contains('off')) return;
      closeMenus();
      post('setMode', { mode: id });
    });
    plan.append(item);
  }
  creditsOffered = modes.includes('zelkai_credits');
  $('cta').hidden = !creditsOffered;

  const credits = mode === 'zelkai_credits';
  const models = [
    ['opus', credits ? 'Best' : 'Opus', credits ? 'The most capable, uses more credits' : 'The most capable, uses more'],
    ['sonnet', credits ? 'Fast' : 'Sonnet', credits ? 'Quicker, and uses about half the credits' : 'Fast, and uses less of your plan'],
  ];
  const current = data.model === 'opus' ? 'opus' : 'sonnet';
  const menu = $('modelMenu');
  menu.innerHTML = '';
  for (const [id, title, sub] of models) {
    const item = menuItem(title, sub, id === current);
    item.dataset.model = id;
    item.addEventListener('click', () => {
      closeMenus();
      post('setModel', { model: id });
    });
    menu.append(item);
    if (id === current) $('model').firstChild.textContent = title;
  }
}

// Whether the engine can build from a request: without one the composer takes
// no typing, only the built-in chips. Both the mode state and the new-app
// view's data carry the engine, and whichever comes last sets it.
function setLocked(mode) {
  locked = mode === 'prebuilt';
  document.body.classList.toggle('locked', locked);
  $('input').disabled = locked || !!waitingFor;
  $('attach').disabled = locked || running;
  $('model-wrap').hidden = locked;
}

function renderMode(data) {
  data = data || {};
  setLocked(data.mode);
  const first = decided();
  appName = String(data.app ?? 'your app');
  relabelOpenButtons();
  $('hero-title').textContent = data.kind === 'anything' ? 'Your new app starts here' : 'Your ' + (data.kindName ?? '') + ' app starts here';
  const sub = $('hero-sub');
  sub.innerHTML = '';
  if (data.flow)
    sub.textContent = 'It has no window: it works on its own when something happens. Chat to change what it does';
  else {
    const open = button('m-button raised small hero-open', 'Open');
    open.addEventListener('click', () => post('launch'));
    sub.append(open, document.createTextNode(locked ? ' or click the pills to add ready-made features'
      : data.kind === 'anything' ? ' or chat to build anything a window can do (no internet yet)' : ' or chat to personalize it as far as you want'));
  }
  document.body.classList.toggle('flow', !!data.flow);
  const chips = $('chips');
  chips.innerHTML = '';
  for (const feature of Array.isArray(data.builtIns) ? data.builtIns : []) {
    if (feature.added) continue;
    ICONS['_bi_' + feature.id] = feature.svg || '';
    const chip = button('chip', icon('_bi_' + feature.id, 's14') + '<span></span>', feature.suggestion);
    chip.lastChild.textContent = feature.chip ?? feature.name ?? feature.id;
    chip.addEventListener('click', () => {
      if (running) return;
      chip.disabled = true;
      post('builtIn', { id: feature.id });
    });
    chips.append(chip);
  }
  refreshEmpty();
  refreshGo();
  showChoices(data);
  if (first) takeEarlyKeys();
}

/* ---------- new-app view ---------- */

function stopIdeas() {
  if (newApp && newApp.ideas) clearTimeout(newApp.ideas);
  if (newApp) newApp.ideas = null;
}

function playIdeas(view) {
  const input = $('input');
  let which = 0;
  const later = (ms, next) => { view.ideas = setTimeout(next, ms); };
  const type = (text, shown) => {
    if (newApp !== view) return;
    if (input.value) {
      input.placeholder = '';
      later(500, () => type(text, 0));
      return;
    }
    input.placeholder = [...text].slice(0, shown).join('');
    if (shown < [...text].length) later(28 + Math.random() * 30, () => type(text, shown + 1));
    else later(2200, () => erase(text, shown));
  };
  const erase = (text, shown) => {
    if (newApp !== view) return;
    shown = Math.max(0, shown - 3);
    input.placeholder = [...text].slice(0, shown).join('');
    if (shown > 0) later(16, () => erase(text, shown));
    else {
      which = (which + 1) % IDEAS.length;
      later(250, () => type(IDEAS[which], 0));
    }
  };
  input.placeholder = '';
  later(400, () => type(IDEAS[which], 0));
}

function lookSwitch(look) {
  const box = make('div', 'look');
  for (const [mode, title, name] of [['light', 'Light', 'sun'], ['dark', 'Dark', 'moon']]) {
    const choice = button('look-choice' + (look === mode ? ' on' : ''), icon(name, 's14') + title);
    choice.addEventListener('click', () => {
      for (const other of box.children) other.classList.toggle('on', other === choice);
      post('appearance', { mode });
    });
    box.append(choice);
  }
  return box;
}

function claim(view) {
  view.append(make('h1', 'na-claim', 'Build something with {{brand}}'),
    make('p', 'na-line', 'Apps, agents and automations for your computer, just by describing them.'));
}

// Empties the new-app view for a fresh render and gives the column it fills:
// the first run heads it with the look switch and the claim, else a title.
function startOnboardView(view, className, data, title) {
  view.className = className + (data.first ? ' first' : '');
  view.innerHTML = '';
  const column = make('div', 'na-column');
  if (data.first) {
    view.append(lookSwitch(data.look));
    claim(column);
  } else
    column.append(make('h1', 'na-title', title));
  return column;
}

function renderNewApp(data) {
  data = data || {};
  if (newApp) closeNewAppView();
  const view = $('newapp');
  if (Array.isArray(data.modes))
    showChoices(Object.assign({}, choices || {}, { modes: data.modes, mode: data.mode, model: data.model }), !!data.first);
  // The engine may have changed since the current app's mode was drawn (the
  // agent installed meanwhile): the composer follows the engine this view builds with.
  if (typeof data.mode === 'string') setLocked(data.mode);
  const first = decided();
  if (!data.canBuild) {
    renderExamples(data);
    earlyEnter = false;
    return;
  }
  const column = startOnboardView(view, 'onboard newapp', data, 'What do you want to build?');
  const note = make('div', 'na-note');
  note.id = 'note-new';
  note.hidden = true;
  const slot = make('div', 'na-slot');
  column.append(note, slot, make('div', 'na-section-head', '<div class="na-start">Starting points</div>'
    + '<div class="na-then">Then add features, take some out, redesign it, or make it whatever you like.</div>'));
  const shown = new Set();
  const state = { first: !!data.first, ref: null, prompt: null, canBuild: true, examples: false, ideas: null };
  for (const row of Array.isArray(data.rows) ? data.rows : []) {
    const items = (Array.isArray(row.items) ? row.items : []).filter((item) => item && !shown.has(item.ref));
    if (!items.length) continue;
    const section = make('div', 'na-section');
    section.append(make('div', 'na-section-title'));
    section.firstChild.textContent = row.title ?? '';
    const list = make('div', 'na-chips');
    for (const item of items) {
      shown.add(item.ref);
      ICONS['_card_' + item.ref] = item.svg || '';
      const chip = button('na-chip', icon('_card_' + item.ref, 's14') + '<span class="na-name"></span>', item.pitch);
      chip.dataset.ref = item.ref;
      chip.querySelector('.na-name').textContent = item.name ?? '';
      if (item.badge) chip.append(make('span', 'na-badge', item.badge === 'new' ? 'New' : 'Updated'));
      chip.addEventListener('click', () => {
        for (const other of view.querySelectorAll('.na-chip')) other.classList.toggle('picked', other === chip);
        const prompt = item.prompt || 'Make me ' + (item.name ?? '');
        const input = $('input');
        input.value = prompt;
        state.ref = item.ref;
        state.prompt = prompt;
        grow();
        refreshGo();
        input.focus();
        input.setSelectionRange(input.value.length, input.value.length);
      });
      list.append(chip);
    }
    section.append(list);
    column.append(section);
  }
  view.append(column);
  newApp = state;
  slot.append($('field'), $('below'));
  if (!first) $('input').value = '';
  $('input').readOnly = false;
  playIdeas(state);
  view.hidden = false;
  document.body.classList.add('newapp-open');
  grow();
  refreshGo();
  $('input').focus();
  drawNotes();
  if (first) takeEarlyKeys();
}

function renderExamples(data) {
  const view = $('newapp');
  const column = startOnboardView(view, 'onboard newapp examples', data, 'Real examples you can build without AI');
  const cards = make('div', 'na-cards');
  for (const example of Array.isArray(data.examples) ? data.examples : []) {
    ICONS['_card_' + example.ref] = example.svg || '';
    const card = button('na-card', '<span class="na-tile">' + icon('_card_' + example.ref, 's18') + '</span>'
      + '<span class="na-tag"></span><span class="na-name"></span><span class="na-pitch"></span>');
    card.dataset.ref = example.ref;
    card.querySelector('.na-tag').textContent = example.tag ?? '';
    card.querySelector('.na-name').textContent = example.name ?? '';
    card.querySelector('.na-pitch').textContent = example.pitch ?? '';
    card.addEventListener('click', () => {
      starting();
      closeNewAppView();
      post('createApp', { ref: example.ref });
    });
    cards.append(card);
  }
  column.append(cards);
  // The built-in kinds are made from the program's own files: no AI either.
  const kinds = (Array.isArray(data.kinds) ? data.kinds : []).filter((kind) => kind && kind.ref);
  if (kinds.length) {
    const section = make('div', 'na-section na-kinds');
    section.append(make('div', 'na-section-title'));
    section.firstChild.textContent = 'Built into {{brand}}';
    const list = make('div', 'na-chips');
    for (const kind of kinds) {
      ICONS['_card_' + kind.ref] = kind.svg || '';
      const chip = button('na-chip', icon('_card_' + kind.ref, 's14') + '<span class="na-name"></span>', kind.pitch);
      chip.dataset.ref = kind.ref;
      chip.querySelector('.na-name').textContent = kind.name ?? '';
      chip.addEventListener('click', () => {
        starting();
        closeNewAppView();
        post('createApp', { ref: kind.ref });
      });
      list.append(chip);
    }
    section.append(list);
    column.append(section);
  }
  // Credits are offered only where they are sold; otherwise the way to build
  // is the person's own Claude Code.
  const toBuild = data.credits ? 'To build anything you can describe, go Pro.'
    : 'To build anything you describe, install Claude Code and sign in to it once in a terminal: this view then builds what you describe.';
  if (data.first)
    column.append(make('p', 'na-sparkle', icon('sparkles', 's14') + '<span>Claude isn’t on this computer, so start with these: real apps, built for free in seconds. '
      + toBuild + '</span>'));
  else if (!data.credits)
    column.append(make('p', 'na-sparkle', icon('sparkles', 's14') + '<span>' + toBuild + '</span>'));
  const agents = make('p', 'na-agents');
  agents.id = 'na-agents';
  agents.hidden = true;
  column.append(agents);
  if (data.credits && !data.first) {
    const buy = button('m-button raised na-credits', 'Build anything you describe with {{brand}} credits…');
    buy.addEventListener('click', () => post('credits'));
    column.append(buy);
  }
  view.append(column);
  // The composer stays under the view: it takes no keys there.
  $('input').blur();
  newApp = { first: !!data.first, ref: null, prompt: null, canBuild: false, examples: true, ideas: null };
  view.hidden = false;
  document.body.classList.add('newapp-open');
  drawNotes();
}

function sendNewApp(text, pictures) {
  const ready = !!newApp.ref && text === String(newApp.prompt ?? '').trim() && !pictures.length;
  const ref = newApp.ref;
  closeNewAppView();
  starting();
  post('createApp', ready ? { ref } : { text, images: pictures });
}

function closeNewAppView() {
  const view = $('newapp');
  if (!newApp) {
    view.hidden = true;
    return;
  }
  stopIdeas();
  newApp = null;
  view.hidden = true;
  document.body.classList.remove('newapp-open');
  $('composer').append($('field'), $('below'));
  $('input').readOnly = false;
  $('input').value = '';
  refreshEmpty();
  refreshGo();
  drawNotes();
  scroll();
}

function drawNote(slot, message) {
  if (!slot) return;
  slot.innerHTML = '';
  slot.hidden = !message;
  if (!message) return;
  const callout = make('div', 'm-callout');
  callout.append(make('div', 'c-title'), make('div', 'c-body'));
  callout.firstChild.textContent = message.title ?? '';
  callout.lastChild.textContent = message.body ?? '';
  callout.lastChild.hidden = !message.body;
  const close = button('m-icon-button c-close', icon('x'), 'Close');
  close.addEventListener('click', () => post('messageDismiss', { id: message.id }));
  callout.append(close);
  if (message.label) {
    const act = make('div', 'c-act');
    const go = button('m-button raised');
    go.textContent = message.label;
    go.addEventListener('click', () => post('messageAct', { id: message.id }));
    act.append(go);
    callout.append(act);
  }
  slot.append(callout);
  post('messageShown', { id: message.id });
}

function drawNotes() {
  drawNote($('note-chat'), newApp ? null : notes.chat);
  const inView = $('note-new');
  if (inView) drawNote(inView, newApp && !newApp.examples ? notes.new : null);
}

/* ---------- tooltips ---------- */

let tipTimer = null;
function hideTip() {
  clearTimeout(tipTimer);
  $('tip').classList.remove('on');
}

document.addEventListener('mouseover', (event) => {
  const target = event.target.closest && event.target.closest('[title], [data-tip]');
  if (!target) return;
  if (target.title) {
    target.dataset.tip = target.title;
    target.removeAttribute('title');
  }
  hideTip();
  tipTimer = setTimeout(() => {
    const tip = $('tip');
    tip.textContent = target.dataset.tip;
    const box = target.getBoundingClientRect();
    const top = parseFloat(getComputedStyle(document.body).paddingTop) || 0;
    let y = box.top - 6 - tip.offsetHeight;
    if (y < top + 4) y = box.bottom + 6;
    const x = Math.max(4, Math.min(innerWidth - tip.offsetWidth - 4, box.left + box.width / 2 - tip.offsetWidth / 2));
    tip.style.left = x + 'px';
    tip.style.top = y + 'px';
    tip.classList.add('on');
  }, 150);
});
document.addEventListener('mouseout', (event) => {
  const target = event.target.closest && event.target.closest('[data-tip]');
  if (target && !target.contains(event.relatedTarget)) hideTip();
});
document.addEventListener('mousedown', hideTip);
document.addEventListener('scroll', hideTip, true);
document.documentElement.addEventListener('mouseleave', hideTip);

/* ---------- the chat object ---------- */

window.chat = {
  add(role, text, pictures, base) {
    document.body.classList.remove('starting');
    clearTimeout(startingTimer);
    if (role === 'user') closeQuestions();
    appendMessage(role === 'user' ? userMessage(text, pictures, base) : plainMessage(role, text));
    refreshEmpty();
    scroll(role === 'user');
  },

  begin() {
    if (turn) clearInterval(turn.timer);
    const el = appendMessage(make('div', 'zelk turn', '<div class="live"><span class="live-icon m-icon s14"></span>'
      + '<span class="live-label"></span><span class="live-secs">0 s</span></div>'));
    turn = { el, steps: [], start: Date.now(), timer: setInterval(() => chat.tick(), 1000) };
    refreshEmpty();
    chat.step('brain', 'Thinking');
  },

  tick() {
    if (!turn) return;
    const secs = turn.el.querySelector('.live-secs');
    if (secs) secs.textContent = Math.floor((Date.now() - turn.start) / 1000) + ' s';
  },

  step(name, label, note) {
    if (!turn) return;
    const last = turn.steps[turn.steps.length - 1];
    if (last && last.label === label && !note) return;
    turn.steps.push({ name, label, note: !!note });
    if (note) return;
    chat.live(name, label);
    scroll();
  },

  live(name, label) {
    if (!turn) return;
    const line = turn.el.querySelector('.live');
    if (!line) return;
    setIcon(line.querySelector('.live-icon'), name);
    const text = line.querySelector('.live-label');
    text.textContent = label ?? '';
    text.classList.remove('fade');
    void text.offsetWidth;
    text.classList.add('fade');
    chat.tick();
  },

  note(text) { chat.step('message-square', text, true); },

  finish(r) {
    r = r || {};
    if (!turn) chat.begin();
    const current = turn;
    turn = null;
    clearInterval(current.timer);
    const secs = Math.max(1, Math.round((Date.now() - current.start) / 1000));
    const question = drawTurn(current.el, r, current.steps, secs);
    if (r.undoable)
      for (const row of $('log').querySelectorAll('.row'))
        if (!current.el.contains(row)) row.remove();
    if (r.stream) {
      const row = current.el.querySelector('.row');
      if (row) row.classList.add('later');
      streamText(current.el.querySelector('.answer'), () => {
        if (question) placeQuestion(current.el, question);
        if (row) row.classList.remove('later');
        refreshPrimary();
        scroll();
        post('streamDone');
      });
    } else if (question)
      placeQuestion(current.el, question);
    refreshPrimary();
    refreshEmpty();
    scroll();
  },

  interrupted(r) {
    r = r || {};
    if (turn) {
      clearInterval(turn.timer);
      turn.el.remove();
      turn = null;
    }
    appendMessage(interruptedNotice(r));
    refreshEmpty();
    scroll();
  },

  creditsOut() {
    const card = make('div', 'credits-card');
    const upgrade = button('m-button primary', 'Upgrade or add credits');
    upgrade.addEventListener('click', () => post('credits'));
    const go = button('m-button raised', 'Continue');
    go.addEventListener('click', () => {
      if (running) return;
      card.remove();
      refreshEmpty();
      post('send', { text: 'Continue where you left off.', images: [] });
    });
    card.append(upgrade, make('span', 'or', 'then'), go);
    appendMessage(card);
    refreshEmpty();
    scroll();
  },

  aiNotice(info) {
    info = info || {};
    const list = Array.isArray(info.choices) ? info.choices : [];
    const credits = list.find((choice) => choice && choice.id === 'credits');
    let line;
    switch (info.engine) {
    case 'claude':
      line = 'Right now it runs on your Claude subscription, so it uses the same limits as your own work with Claude.'
        + (credits ? ' Switch it to {{brand}} AI to keep your Claude for yourself.' : '');
      break;
    case 'credits':
      line = info.claude ? 'It runs on {{brand}} AI, so your Claude subscription stays for your own work.' : 'It runs on {{brand}} AI, included in your plan.';
      break;
    case 'mac':
      line = 'It runs on this computer’s own AI: free and private, but limited.' + (credits ? ' If it falls short, switch it to {{brand}} AI.' : '');
      break;
    case 'api':
      line = 'It runs on your Anthropic API key.';
      break;
    default:
      line = 'It needs more AI than this computer has on its own. A {{brand}} plan gives it.';
    }
    const tip = make('div', 'ai-notice', icon('lightbulb', 's14') + '<div><div class="t-title"></div><div class="t-line"></div><div class="t-buttons"></div></div>');
    tip.querySelector('.t-title').textContent = (info.name ?? '') + ' uses AI';
    tip.querySelector('.t-line').textContent = line;
    const buttons = tip.querySelector('.t-buttons');
    if (credits && !credits.usable && (info.engine === 'claude' || !info.engine)) {
      const plan = button('m-button primary', 'Get a plan');
      plan.addEventListener('click', () => post('credits'));
      buttons.append(plan);
    }
    if (info.engine) {
      const change = button('m-button raised', 'Change in Settings');
      change.addEventListener('click', () => {
        showTab('settings', false);
        setTimeout(() => {
          const box = document.querySelector('#settings .ai-box');
          if (box && box.offsetParent) box.scrollIntoView({ block: 'nearest' });
        }, 150);
      });
      buttons.append(change);
    }
    const rows = $('log').querySelectorAll('.row');
    if (rows.length) rows[rows.length - 1].after(tip);
    else appendMessage(tip);
    tip.classList.add('msg');
    scroll();
  },

  streamLast(thenBorn) {
    const last = [...$('log').querySelectorAll('.msg:not(.user)')].pop();
    if (!last) return;
    last.classList.remove('muted');
    const body = last.querySelector('.answer') || last;
    streamText(body, () => {
      if (thenBorn) setTimeout(born, 250);
    });
  },

  born,

  undone(hash) {
    const row = [...$('log').querySelectorAll('.row')].pop();
    if (!row) return;
    row.innerHTML = '<span class="done-word">Undone</span>';
    const redo = button('m-button raised', icon('redo-2', 's14') + 'Redo');
    redo.addEventListener('click', () => post('redo', { hash }));
    row.append(redo);
  },

  // The redone change can be undone again, and so on, as often as the person likes.
  redone() {
    const row = [...$('log').querySelectorAll('.row')].pop();
    if (!row) return;
    row.innerHTML = '<span class="done-word">Redone</span>';
    const undo = button('m-button raised undo', icon('undo-2', 's14') + 'Undo');
    undo.addEventListener('click', () => post('undo'));
    row.append(undo);
  },

  event(e) {
    appendMessage(eventLine(e));
    refreshEmpty();
    scroll();
  },

  macBlocked(kind) {
    const card = make('div', 'mac-card', icon('triangle-alert', 's14') + '<div class="mc-text"></div>');
    card.dataset.kind = kind;
    const text = card.querySelector('.mc-text');
    const notifications = kind === 'notifications';
    text.innerHTML = notifications ? '<b>Your desktop blocks {{brand}}’s notifications,</b> so none will show. '
      : '<b>Your computer doesn’t let {{brand}} use ' + esc(ACCESS[kind] || kind) + ',</b> so this app can’t yet. ';
    const go = button('m-button raised', notifications ? 'Turn Them On…' : 'Open Settings…');
    go.addEventListener('click', () => post(notifications ? 'openNotificationSettings' : 'openMacPrivacy', { kind }));
    text.append(go);
    appendMessage(card);
    refreshPrimary();
    refreshEmpty();
    scroll();
  },

  macNeeded(kind, state, how, never) {
    for (const card of $('log').querySelectorAll('.mac-card:not(.fixed)'))
      if (card.dataset.kind === kind) card.remove();
    const what = kind === 'accessibility' ? 'act in other apps (Accessibility: pasting, typing, knowing where the cursor is)'
      : kind === 'notifications' ? 'show notifications' : 'use ' + (ACCESS[kind] || kind);
    const card = make('div', 'mac-card', icon('triangle-alert', 's14') + '<div class="mc-text"><b>Before you try it:</b> </div>');
    card.dataset.kind = kind;
    const text = card.querySelector('.mc-text');
    if (never && typeof how === 'string' && how) {
      // No setting turns it on: the card says why instead.
      text.append(document.createTextNode('your computer doesn’t let {{brand}} ' + what + ', so this part won’t work: ' + how + '.'));
    } else {
      text.append(document.createTextNode('your computer doesn’t let {{brand}} ' + what + ' yet, so this part won’t work. '));
      if (how) text.append(document.createTextNode(how.charAt(0).toUpperCase() + how.slice(1) + '. '));
      const go = button('m-button raised', state === 'ask' ? 'Allow…' : 'Open Settings…');
      go.addEventListener('click', () => post(state === 'ask' ? 'askMac' : 'openMacPrivacy', { kind }));
      text.append(go);
    }
    appendMessage(card);
    refreshPrimary();
    refreshEmpty();
    scroll();
  },

  macUnblocked(kind) {
    for (const card of $('log').querySelectorAll('.mac-card:not(.fixed)')) {
      if (card.dataset.kind !== kind) continue;
      card.classList.add('fixed');
      const go = card.querySelector('button');
      if (go) {
        go.innerHTML = icon('check', 's14') + 'Turned On';
        go.disabled = true;
      }
    }
  },

  waiting(data) {
    waitingFor = data || null;
    document.body.classList.toggle('waiting', !!waitingFor);
    const chip = $('waiting');
    chip.hidden = !waitingFor;
    if (waitingFor) chip.querySelector('.w-name').textContent = waitingFor.name ?? '';
    $('input').disabled = locked || !!waitingFor;
    refreshGo();
  },

  running(value) {
    running = !!value;
    $('attach').disabled = running || locked;
    for (const element of document.querySelectorAll('#history .restore, #history .start-over')) element.disabled = running;
    refreshGo();
    if (!running) {
      $('held').hidden = true;
      $('input').focus();
    }
  },

  clear() {
    if (turn) clearInterval(turn.timer);
    turn = null;
    transcript = null;
    $('log').innerHTML = '';
    refreshEmpty();
  },

  load(entries, more) {
    if (turn) clearInterval(turn.timer);
    turn = null;
    const log = $('log');
    log.innerHTML = '';
    const list = Array.isArray(entries) ? entries : [];
    const first = more && Number(more.first) > 0 ? Number(more.first) : 0;
    transcript = first ? { load: more.load, first, asking: false, versions: null, want: null } : null;
    // Layout is read once at the end, not after every entry.
    replaying = true;
    try {
      log.append(storedEntries(list, first, first ? Number(more.total) : list.length));
    } finally {
      replaying = false;
    }
    if (transcript) {
      log.prepend(make('div', 'older'));
      post('chatVersions', { load: transcript.load });
    }
    refreshPrimary();
    refreshEmpty();
    scroll(true);
    askOlderWhenNear();
  },

  // Older entries of the transcript, asked for by askOlder.
  older(entries, more) {
    if (!transcript || !more || more.load !== transcript.load) return;
    insertOlder(transcript, Array.isArray(entries) ? entries : [], Number(more.first) || 0);
  },

  chatVersions(versions, more) {
    if (!transcript || !more || more.load !== transcript.load) return;
    transcript.versions = versions && typeof versions === 'object' ? versions : {};
    if (historyData && !$('history').hidden) renderHistory(historyData);
  },

  reported(what, ok) {
    for (const tell of $('log').querySelectorAll('button.tell')) {
      if (!tell.disabled || tell.dataset.what !== what) continue;
      tell.textContent = ok ? 'Sent to the {{brand}} team. Thank you' : 'It didn’t send. Try again';
      tell.disabled = !!ok;
    }
  },

  prefill(text) {
    const input = $('input');
    input.value = String(text ?? '');
    grow();
    refreshGo();
    input.focus();
  },

  // The composer takes the keys, when it is on screen and open for typing.
  focus() {
    const input = $('input');
    if (!input.disabled && !input.readOnly && input.getClientRects().length) input.focus();
  },

  topInset(px) { document.documentElement.style.setProperty('--top', Number(px) + 'px'); },
  tab(name) { showTab(name, true); },
  mode(data) { renderMode(data); },
  creditsProgress(text) { $('plan').firstChild.textContent = String(text ?? ''); },

  messages(m) {
    m = m || {};
    notes = { chat: m.chat || null, new: m.new || null };
    drawNotes();
  },
  newApp(data) { renderNewApp(data); },
  closeNewApp() { closeNewAppView(); },
  suggest(ref) {
    for (const chip of $('newapp').querySelectorAll('.na-chip'))
      if (chip.dataset.ref === ref) {
        chip.click();
        return;
      }
  },
  otherAgents(names) {
    const line = $('na-agents');
    if (!line || !Array.isArray(names) || !names.length) return;
    line.textContent = names.map(String).join(' and ')
      + (names.length > 1 ? ' are' : ' is') + ' on this computer: not supported yet. {{brand}} builds with Claude Code.';
    line.hidden = false;
  },
};

function editButton(message, base) {
  const edit = button('edit', icon('pencil', 's14'), 'Edit');
  edit.addEventListener('click', () => {
    if (running || message.querySelector('.editor')) return;
    const editor = make('div', 'editor');
    const area = make('textarea');
    area.value = message.dataset.text || '';
    const foot = make('div', 'e-foot');
    const info = make('span', 'e-info', icon('info', 's14'));
    info.title = 'Saving sends this as your latest message and restarts from here.';
    const cancel = button('m-button', 'Cancel');
    const save = button('m-button primary', 'Save');
    const close = () => editor.remove();
    const commit = () => {
      const text = area.value.trim();
      if (!text || running) return;
      post('edit', { text, base });
      close();
    };
    cancel.addEventListener('click', close);
    save.addEventListener('click', commit);
    area.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.stopPropagation();
        close();
      } else if (event.key === 'Enter' && !event.shiftKey && !event.isComposing && event.keyCode !== 229) {
        event.preventDefault();
        commit();
      }
    });
    foot.append(info, make('span', 'spacer'), cancel, save);
    editor.append(area, foot);
    message.append(editor);
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  });
  return edit;
}

/* ---------- start ---------- */

(function start() {
  const input = $('input');
  $('attach').innerHTML = icon('plus');
  for (const chip of [$('plan'), $('model')]) chip.insertAdjacentHTML('beforeend', icon('chevron-down', 's12'));
  $('cta').insertAdjacentHTML('afterbegin', icon('sparkles', 's14'));
  for (const element of document.querySelectorAll('[data-ico]')) setIcon(element, element.dataset.ico);

  input.addEventListener('input', () => {
    grow();
    refreshGo();
    if (!input.value.trim() && !images.length) $('held').hidden = true;
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing && event.keyCode !== 229) {
      event.preventDefault();
      if (document.body.classList.contains('undecided')) earlyEnter = true;
      else pressEnter();
    }
  });
  input.addEventListener('paste', (event) => {
    const files = [...(event.clipboardData ? event.clipboardData.files : [])].filter((file) => file.type.startsWith('image/'));
    if (!files.length) return;
    event.preventDefault();
    addPictures(files);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    if (running) post('stop');
    else closeMenus('attachMenu');
  });
  $('go').addEventListener('click', send);
  $('file').addEventListener('change', () => {
    addPictures([...$('file').files]);
    $('file').value = '';
  });
  $('attachImage').addEventListener('click', () => {
    closeMenus();
    $('file').click();
  });
  const toggle = (chip, menu) => $(chip).addEventListener('click', () => {
    const opening = $(menu).hidden;
    closeMenus();
    $(menu).hidden = !opening;
  });
  toggle('attach', 'attachMenu');
  toggle('plan', 'planMenu');
  toggle('model', 'modelMenu');
  document.addEventListener('click', (event) => {
    if (!event.target.closest('#attach, #plan, #model, .menu')) closeMenus();
  });
  $('cta').addEventListener('click', () => post('credits'));
  $('waiting').addEventListener('click', () => post('showWorking'));

  let dragDepth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    dragDepth++;
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      document.body.classList.remove('dragging');
    }
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    if (event.dataTransfer) addPictures([...event.dataTransfer.files]);
  });
  document.addEventListener('contextmenu', (event) => {
    const field = event.target.closest && event.target.closest('textarea, input');
    if (!field && !String(getSelection() || '')) event.preventDefault();
  });
  document.addEventListener('click', (event) => {
    const copy = event.target.closest && event.target.closest('.copy-sample');
    if (!copy) return;
    post('copySample', { text: copy.dataset.copy });
    copy.innerHTML = icon('check', 's12');
    setTimeout(() => { copy.innerHTML = icon('copy', 's12'); }, 1500);
  });

  const log = $('log');
  log.addEventListener('wheel', (event) => {
    if (event.deltaY < 0) pinned = false;
  }, { passive: true });
  log.addEventListener('keydown', (event) => {
    if (['ArrowUp', 'PageUp', 'Home'].includes(event.key)) pinned = false;
  });
  log.addEventListener('scroll', () => {
    askOlderWhenNear();
    if (Math.abs(log.scrollTop - placed) <= 1) return;
    if (log.scrollTop < placed) pinned = false;
    if (log.scrollHeight - log.scrollTop - log.clientHeight < 40) pinned = true;
  });
  // A pinned log stays at its latest message while it or its entries change
  // size: pictures decoded after a stored chat was drawn, the window resized.
  const sizes = new ResizeObserver(() => scroll());
  sizes.observe(log);
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) if (node.nodeType === Node.ELEMENT_NODE) sizes.observe(node);
      for (const node of change.removedNodes) if (node.nodeType === Node.ELEMENT_NODE) sizes.unobserve(node);
    }
  }).observe(log, { childList: true });

  refreshEmpty();
  refreshGo();
  // Keys typed before the window says what the page shows wait in the composer.
  input.focus();
  post('loaded');
})();

/* ---------- Versions and Activity tabs ---------- */

let activityLast = [];
const activityOpen = new Set();

function clockText(date) { return date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' }); }

function daysAgo(date) {
  const today = new Date();
  const start = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  return Math.round((start(today) - start(date)) / 86400000);
}

function versionDate(ms) {
  const date = new Date(Number(ms));
  const ago = daysAgo(date);
  if (ago === 0) return 'Today ' + clockText(date);
  if (ago === 1) return 'Yesterday ' + clockText(date);
  return date.toLocaleDateString(undefined, { day: 'numeric', month: 'short' }) + ' ' + clockText(date);
}

function renderHistory(data) {
  historyData = data;
  const region = $('history');
  region.innerHTML = '';
  const all = Array.isArray(data) ? data : (data && Array.isArray(data.versions) ? data.versions : []);
  const now = Array.isArray(data) ? null : (data && data.now) || null;
  if (!all.length) {
    region.append(make('div', 'h-empty', 'No versions yet. Each change you ask for shows up here.'));
    return;
  }
  const opened = all.find((v) => v.hash === openVersion);
  if (opened && opened.step && opened.sameAs) openVersion = opened.sameAs;
  const list = all.filter((v) => !v.step);
  if (!list.length) return;
  const current = list.find((v) => v.isCurrent) || list[0];
  const how = !now ? '' : now.kind === 'restore' ? 'You went back to it' : now.kind === 'undo' ? 'After undoing “' + (now.undid ?? '') + '”'
    : now.kind === 'redo' ? 'Redone' : now.kind === 'start-over' ? 'You started over' : '';
  region.append(make('h2', 'h-title', 'Versions'));
  const rows = make('div', 'h-list');
  region.append(rows);
  list.forEach((v, index) => {
    const asked = (v.request ?? '') !== '' && v.request !== v.description;
    const first = index === list.length - 1;
    const shownInChat = inChat(v.hash);
    const canGoBack = !v.sameAsNow && !first;
    const canStartOver = first && !v.sameAsNow;
    const fixed = !asked && !shownInChat && !canGoBack && !canStartOver;
    const row = make('div', 'h-row' + (v === current ? ' current' : '') + (fixed ? ' fixed' : ''));
    row.dataset.hash = v.hash;
    const head = make('div', 'h-head');
    const title = make('div', 'h-desc');
    title.textContent = v.description ?? '';
    head.append(title);
    if (v === current) head.append(make('span', 'h-tag', 'Current'));
    row.append(head);
    const meta = [versionDate(v.date)];
    const pieces = (Array.isArray(v.parts) ? v.parts : []).filter((part) => String(part).includes('›'));
    if (pieces.length) meta.push(pieces.join(', '));
    if (v === current && how) meta.push(how);
    const metaLine = make('div', 'h-meta');
    metaLine.textContent = meta.join(' · ');
    row.append(metaLine);
    if (openVersion === v.hash && !fixed) {
      row.classList.add('open');
      if (asked) {
        const request = make('div', 'h-request');
        request.textContent = '“' + v.request + '”';
        row.append(request);
      }
      const buttons = make('div', 'h-buttons');
      if (canGoBack) {
        const restore = button('m-button raised restore', icon('rotate-ccw', 's14') + '<span>Restore this version</span>');
        restore.disabled = running;
        restore.addEventListener('click', () => { if (!running) post('restore', { hash: v.hash }); });
        buttons.append(restore);
      }
      if (canStartOver) {
        const reset = button('m-button raised start-over', icon('rotate-ccw', 's14') + '<span>Start over…</span>');
        reset.disabled = running;
        reset.addEventListener('click', () => { if (!running) post('reset'); });
        buttons.append(reset);
      }
      if (shownInChat) {
        const view = button('m-button view-in-chat', icon('message-square', 's14') + '<span>View in chat</span>');
        view.addEventListener('click', () => {
          showTab('chat', false);
          showInChat(v.hash);
        });
        buttons.append(view);
      }
      if (buttons.children.length) row.append(buttons);
    }
    row.addEventListener('click', (event) => {
      if (fixed || event.target.closest('.h-request, button')) return;
      openVersion = openVersion === v.hash ? null : v.hash;
      renderHistory(data);
    });
    rows.append(row);
  });
  const open = rows.querySelector('.h-row.open');
  if (open) requestAnimationFrame(() => open.scrollIntoView({ block: 'center' }));
}

function activityTime(text) {
  const date = new Date(text);
  return isNaN(date.getTime()) ? null : date;
}

function sinceText(text) {
  const date = activityTime(text);
  if (!date) return String(text ?? '');
  const ago = daysAgo(date);
  if (ago === 0) return clockText(date);
  if (ago === 1) return 'yesterday ' + clockText(date);
  return date.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' }) + ' ' + clockText(date);
}

// Repeated errors and quick runs of other lines fold into the line before them.
function foldActivity(lines) {
  const shown = [];
  for (const line of lines) {
    const last = shown[shown.length - 1];
    if (last && line.kind === 'error' && last.line.kind === 'error' && line.key === last.line.key && line.piece === last.line.piece) {
      last.times.push(line.at);
      if (String(last.text).startsWith('Something went wrong') && !String(line.text ?? '').startsWith('Something went wrong'))
        last.text = line.text ?? '';
      continue;
    }
    if (last && line.kind !== 'error' && last.line.kind !== 'error' && line.piece === last.line.piece) {
      const a = activityTime(last.line.at), b = activityTime(line.at);
      if (a && b && Math.abs(a - b) < 10000) {
        last.run.push(line);
        continue;
      }
    }
    shown.push({ line, text: line.text ?? '', times: [line.at], run: [] });
  }
  return shown;
}

const ACTIVITY_ICONS = { done: 'check', skipped: 'circle-minus', error: 'triangle-alert', info: 'circle-dot' };

function summaryHTML(text) {
  let html = esc(text);
  html = html.replace(/\*\*([^*]+)\*\*|\*([^*]+)\*/g, (whole, two, one) => '<b>' + (two ?? one) + '</b>');
  return html.replace(/https?:\/\/[^\s<]+/g, (address) => {
    const raw = address.replace(/&amp;/g, '&').replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>');
    let host;
    try { host = new URL(raw).host.replace(/^www\./, ''); } catch (e) { host = raw.slice(0, 32) + '…'; }
    return '<span class="a-link" title="' + esc(raw) + '">' + esc(host) + '</span>';
  });
}

function renderActivity(entries) {
  activityLast = Array.isArray(entries) ? entries : [];
  const region = $('activity');
  region.innerHTML = '';
  region.append(make('h2', 'h-title', 'Activity'));
  const errors = activityLast.filter((line) => line && line.kind === 'error');
  if (errors.length || activityShown === 'issues') {
    const filter = make('div', 'm-segmented a-filter');
    const count = activityLast.filter((line) => line && line.actions).length;
    for (const [name, label] of [['all', 'All'], ['issues', 'Issues']]) {
      const item = button((activityShown === name || (name === 'all' && activityShown !== 'issues')) ? 'selected' : '', '');
      item.append(document.createTextNode(label));
      if (name === 'issues' && count) item.append(make('span', 'a-count', String(count)));
      item.addEventListener('click', () => chat.activityFilter(name));
      filter.append(item);
    }
    region.append(filter);
  }
  const lines = (activityShown === 'issues' ? errors : activityLast.filter(Boolean));
  const shown = foldActivity(lines);
  if (!shown.length) {
    region.append(make('div', 'a-empty', activityShown === 'issues' ? 'Nothing to fix. Everything is working.'
      : 'Nothing yet. What this app does when you’re not looking shows up here.'));
    return;
  }
  let day = null;
  for (const group of shown) {
    const line = group.line;
    const date = activityTime(line.at);
    const heading = !date ? '' : daysAgo(date) === 0 ? 'Today' : daysAgo(date) === 1 ? 'Yesterday'
      : date.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long' });
    if (heading !== day) {
      day = heading;
      const title = make('div', 'a-day');
      title.textContent = heading;
      region.append(title);
    }
    const text = String(group.text);
    const colon = text.indexOf(': ');
    let summary = text, detail = text.length > 90 ? text : '';
    if (colon >= 9 && text.slice(colon).length > 60) {
      summary = text.slice(0, colon);
      detail = text;
    }
    const times = [...new Set(group.times.map(String))].sort();
    const id = [line.piece, line.at, line.text].join('\u0001');
    const opens = !!detail || group.run.length > 0 || times.length > 1 || /https?:\/\//.test(text);
    const row = make('div', 'a-line ' + (line.kind || 'info') + (line.kind === 'error' && !line.open ? ' closed' : '')
      + (activityOpen.has(id) ? ' open' : ''));
    row.append(make('span', 'a-icon', icon(ACTIVITY_ICONS[line.kind] || 'circle-dot', 's14')));
    const body = make('div', 'a-body');
    const head = make('div', 'a-summary', summaryHTML(summary));
    if (times.length > 1) head.append(make('span', 'a-more', ' ×' + times.length + ' since ' + esc(sinceText(times[0]))));
    if (group.run.length) head.append(make('span', 'a-more', ' +' + group.run.length + ' more'));
    body.append(head);
    if (activityOpen.has(id)) {
      const rest = detail && detail !== summary ? detail.slice(colon >= 9 && summary !== text ? colon + 2 : 0) : '';
      if (rest) {
        const full = make('div', 'a-detail');
        full.textContent = rest;
        body.append(full);
      }
      for (const other of group.run) {
        const inner = make('div', 'a-run', icon(ACTIVITY_ICONS[other.kind] || 'circle-dot', 's12') + '<span></span>');
        inner.lastChild.textContent = other.text ?? '';
        body.append(inner);
      }
      const by = make('div', 'a-by');
      by.textContent = (line.by === 'brenthaw' ? 'Noted by {{brand}}' : 'Written by the app') + ' · ' + (date ? date.toLocaleString() : '');
      body.append(by);
    }
    if (line.actions) {
      const buttons = make('div', 'a-buttons');
      if (line.key === 'needs ai-usage') {
        if (creditsOffered) {
          const credits = button('m-button raised', 'Get credits');
          credits.addEventListener('click', () => post('credits'));
          buttons.append(credits);
        }
      } else {
        const solve = button('m-button raised', 'Solve');
        solve.addEventListener('click', () => post('fixIssue', { piece: line.piece, key: line.key }));
        buttons.append(solve);
      }
      const ignore = button('m-button', 'Ignore');
      ignore.addEventListener('click', () => post('ignoreIssue', { piece: line.piece, key: line.key }));
      buttons.append(ignore);
      body.append(buttons);
    }
    row.append(body);
    const clock = make('span', 'a-time');
    clock.textContent = date ? clockText(date) : '';
    if (date) clock.title = date.toLocaleString();
    row.append(clock);
    if (opens)
      row.addEventListener('click', (event) => {
        if (event.target.closest('button')) return;
        if (activityOpen.has(id)) activityOpen.delete(id);
        else activityOpen.add(id);
        renderActivity(activityLast);
      });
    region.append(row);
  }
}

Object.assign(window.chat, {
  history(data) { renderHistory(data); },
  activity(entries) { renderActivity(entries); },
  activityFilter(name) {
    activityShown = name === 'issues' ? 'issues' : 'all';
    renderActivity(activityLast);
  },
  activityChanged() { if (!$('activity').hidden) post('activity'); },
});

/* ---------- Settings tab and a project's settings ---------- */

// A refused shortcut stays under the shortcuts until the next recording or another app.
let shortcutNote = null;
let pickerOpen = false;
let settingsParts = null;
let projectParts = null;

// Access rows by group: kind, label, icon, tile colour (none: neutral), the line under it (null: drawn from the state).
const ACCESS_GROUPS = [
  ['Web and services', [
    ['internet', 'Internet', 'globe', '', 'Send and receive data on the web'],
    ['ai', 'AI', 'sparkles', '', 'Summarize, sort or write, inside the app'],
    ['accounts', 'Accounts', 'key-round', '', null],
    ['mcp', 'MCP tools', 'server', '', null],
  ]],
  ['Your computer', [
    ['notifications', 'Notifications', 'bell', '#FF3B30', null],
    ['screenshots', 'Your screenshots', 'image', '#0A84FF', 'See each new screenshot you take'],
    ['files', 'Files', 'folder', '#0A84FF', "Folders you allowed: see, move and change what's in them"],
    ['clipboard', 'Clipboard', 'clipboard', '#8E8E93', 'Read what you copy and copy for you'],
    ['typing', 'What you type', 'keyboard', '#8E8E93', "Read the text field you're typing in, in any app, and type into it for you, Return included (never passwords). Turns on your desktop’s accessibility, which some programs need for it"],
    ['shortcuts', 'Shortcuts', 'layers', '#5E5CE6', 'Run the shortcuts you made on this computer'],
    ['automation', 'Control other apps', 'app-window', '#AF52DE', null],
    ['shell', 'Full access to your computer', 'terminal', '#8E8E93',
      'Run commands: it can do anything you can, like reading, changing or deleting any file and sending data to the web'],
  ]],
  ['Privacy', [
    ['microphone', 'Microphone and dictation', 'mic', '#FF9500', 'Hear you: record audio or turn what you say into text'],
    ['camera', 'Camera', 'camera', '#8E8E93', 'See through your camera'],
    ['screen', 'Screen recording', 'monitor', '#AF52DE', 'Record your screen, a window or part of it'],
    ['calendar', 'Calendar', 'calendar', '#FF3B30', 'See and add events'],
    ['reminders', 'Reminders', 'list-checks', '#FF9500', 'See, add and complete reminders'],
    ['contacts', 'Contacts', 'contact', '#A2845E', 'Find people in your contacts'],
    ['location', 'Location', 'map-pin', '#0A84FF', 'Know roughly where you are'],
  ]],
];
const ENGINE_ICONS = { mac: 'laptop', claude: 'message-square', credits: 'sparkles', api: 'key-round' };

function stringsOf(list) { return Array.isArray(list) ? list.filter((item) => typeof item === 'string') : []; }

function textElement(tag, cls, text) {
  const element = make(tag, cls);
  element.textContent = text ?? '';
  return element;
}

function retitle(element, text) {
  delete element.dataset.tip;
  if (text) element.title = text;
  else element.removeAttribute('title');
}

function imageOf(url, cls) {
  const element = make('img', cls);
  element.alt = '';
  if (typeof url === 'string') element.src = url;
  return element;
}

function settingsSwitch(on, change) {
  const element = button('s-switch' + (on ? ' on' : ''));
  element.setAttribute('role', 'switch');
  element.setAttribute('aria-checked', String(!!on));
  element.addEventListener('click', () => {
    const next = !element.classList.contains('on');
    element.classList.toggle('on', next);
    element.setAttribute('aria-checked', String(next));
    change(next);
  });
  return element;
}

// A section: its title over a rounded group of rows.
function settingsGroup(title, into) {
  const section = make('section', 's-section');
  if (title) section.append(textElement('h3', 's-head', title));
  const card = make('div', 's-group');
  section.append(card);
  into.append(section);
  return { section, card };
}

function settingsRow(card, title, line, trail, tile) {
  const row = make('div', 's-row' + (tile ? ' tiled' : ''));
  if (tile) row.append(tile);
  const label = make('div', 's-label');
  label.append(textElement('div', 's-title', title));
  if (line !== undefined && line !== null) label.append(typeof line === 'string' ? textElement('div', 's-sub', line) : line);
  row.append(label);
  if (trail) {
    const end = make('div', 's-trail');
    end.append(...[].concat(trail));
    row.append(end);
  }
  card.append(row);
  return row;
}

function accessTile(name, colour) {
  const tile = make('span', 's-tile' + (colour ? '' : ' neutral'), icon(name, 's14'));
  if (colour) tile.style.background = colour;
  return tile;
}

function settingsShell() {
  if (settingsParts) return settingsParts;
  const region = $('settings');
  region.innerHTML = '';
  const column = make('div', 's-column');
  region.append(column);
  const head = make('div', 's-app');
  const tileWrap = make('div', 's-icon-wrap');
  const tile = button('s-icon', '', 'Change the icon');
  const picker = make('div', 'm-menu s-picker');
  picker.hidden = true;
  const search = make('input', 's-search');
  search.type = 'search';
  search.placeholder = 'Search icons';
  const grid = make('div', 's-grid');
  const foot = make('div', 's-picker-foot');
  picker.append(search, grid, foot);
  tileWrap.append(tile, picker);
  const names = make('div', 's-names');
  const name = make('input', 's-name-field');
  name.type = 'text';
  name.spellcheck = false;
  const kind = make('div', 's-kind');
  names.append(name, kind);
  const openWrap = make('span', 's-open-wrap');
  const open = button('m-button raised s-launch', icon('play', 's14') + '<span></span>');
  openWrap.append(open);
  head.append(tileWrap, names, openWrap);
  const parts = { column, head, tile, picker, search, grid, foot, name, kind, open, openWrap };
  for (const part of ['about', 'ai', 'general', 'prefs', 'access', 'danger']) parts[part] = make('div', 's-part s-' + part);
  column.append(head, parts.about, parts.ai, parts.general, parts.prefs, parts.access, parts.danger);

  tile.addEventListener('click', () => (pickerOpen ? closeIconPicker() : openIconPicker()));
  search.addEventListener('input', drawIconGrid);
  search.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeIconPicker();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && pickerOpen) closeIconPicker();
  });
  document.addEventListener('click', (event) => {
    if (pickerOpen && !event.target.closest('.s-icon-wrap')) closeIconPicker();
  });
  name.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') name.blur();
    else if (event.key === 'Escape') {
      event.stopPropagation();
      name.value = S ? String(S.name ?? '') : '';
      name.blur();
    }
  });
  name.addEventListener('blur', () => {
    if (!S) return;
    const value = name.value.trim();
    const current = String(S.name ?? ''), original = String(S.defaultName ?? '');
    if (!value) {
      name.value = original;
      if (current !== original) post('rename', { name: '' });
    } else if (value !== current)
      post('rename', { name: value === original ? '' : value });
  });
  open.addEventListener('click', () => {
    if (S && S.on) post('launch');
  });
  settingsParts = parts;
  return parts;
}

function openIconPicker() {
  const parts = settingsShell();
  pickerOpen = true;
  parts.picker.hidden = false;
  parts.search.value = '';
  drawIconPicker();
  if (!allIcons) post('allIcons');
  parts.search.focus();
}

function closeIconPicker() {
  pickerOpen = false;
  if (settingsParts) settingsParts.picker.hidden = true;
}

function drawIconPicker() {
  const { foot } = settingsShell();
  foot.innerHTML = '';
  const own = button('m-menu-item s-pick-own', 'Use your own image…');
  own.addEventListener('click', () => {
    closeIconPicker();
    post('pickIconImage');
  });
  foot.append(own);
  if (S && (S.icon !== S.defaultIcon || S.iconImage)) {
    const original = button('m-menu-item s-pick-original', 'Use the original');
    original.addEventListener('click', () => {
      closeIconPicker();
      post('setIcon', { name: '' });
    });
    foot.append(original);
  }
  drawIconGrid();
}

function drawIconGrid() {
  const { grid, search } = settingsShell();
  grid.innerHTML = '';
  if (!allIcons) {
    grid.append(textElement('div', 's-grid-note', 'Loading…'));
    return;
  }
  const wanted = search.value.toLowerCase();
  const found = allIcons.filter(([name, , tags]) => name.toLowerCase().includes(wanted) || tags.toLowerCase().includes(wanted)).slice(0, 360);
  if (!found.length) {
    grid.append(textElement('div', 's-grid-note', 'No icons match'));
    return;
  }
  for (const [name] of found) {
    const choice = button('s-pick' + (S && name === S.icon ? ' current' : ''), icon('_pick_' + name, 's18'), name);
    choice.dataset.name = name;
    choice.addEventListener('click', () => {
      closeIconPicker();
      post('setIcon', { name: S && name === S.defaultIcon ? '' : name });
    });
    grid.append(choice);
  }
}

function drawAppHead(parts) {
  const { tile, name, kind, open, openWrap } = parts;
  ICONS._app = typeof S.iconSVG === 'string' ? S.iconSVG : '';
  tile.innerHTML = '';
  if (typeof S.iconImage === 'string' && S.iconImage) tile.append(imageOf(S.iconImage, 's-icon-image'));
  else tile.insertAdjacentHTML('beforeend', icon('_app', 's-icon-glyph'));
  if (document.activeElement !== name) name.value = String(S.name ?? '');
  kind.textContent = S.kind ?? '';
  kind.hidden = !S.kind || S.name === S.kind;
  open.lastChild.textContent = 'Open ' + (S.name ?? '');
  open.disabled = !S.on;
  openWrap.hidden = S.window === 'flow';
  retitle(openWrap, S.on ? '' : 'It’s off: turn it on below to open it');
  if (pickerOpen) drawIconPicker();
}

function drawAbout(into) {
  const about = S.about && typeof S.about === 'object' ? S.about : {};
  const { card } = settingsGroup('What this app does', into);
  const summary = typeof about.summary === 'string' && about.summary ? about.summary
    : 'Not described yet: the next change you ask for describes it.';
  card.append(textElement('div', 's-summary' + (about.summary ? '' : ' unset'), summary));
  const steps = Array.isArray(about.flow) ? about.flow.filter((step) => step && typeof step === 'object') : [];
  const flow = make('div', 's-flow');
  flow.id = 's-flow';
  ICONS._arrow = typeof about.arrow === 'string' ? about.arrow : '';
  steps.forEach((step, index) => {
    const before = steps[index - 1];
    if (before && step.kind !== before.kind && (step.kind === 'process' || step.kind === 'output'))
      flow.insertAdjacentHTML('beforeend', icon('_arrow', 's14 s-arrow'));
    const tile = make('span', 's-step');
    tile.dataset.kind = String(step.kind ?? '');
    if (typeof step.image === 'string' && step.image) tile.append(imageOf(step.image));
    else {
      ICONS['_step_' + step.icon] = typeof step.svg === 'string' ? step.svg : '';
      tile.insertAdjacentHTML('beforeend', icon('_step_' + step.icon, 's18'));
    }
    retitle(tile, String(step.label ?? ''));
    flow.append(tile);
  });
  flow.hidden = !steps.length;
  card.append(flow);
  const uses = (Array.isArray(about.uses) ? about.uses : []).filter((use) => use && typeof use === 'object');
  if (uses.length) {
    const line = make('div', 's-uses');
    for (const use of uses) {
      const item = make('span', 's-use');
      item.append(imageOf(use.icon), textElement('span', '', use.name));
      line.append(item);
    }
    settingsRow(card, 'Uses', line);
  }
  if (window.planDiagram) window.planDiagram.settings(about.plan ?? null);
}

function drawAIBox(into) {
  const ai = S.ai && typeof S.ai === 'object' ? S.ai : {};
  const choices = (Array.isArray(ai.choices) ? ai.choices : []).filter((choice) => choice && typeof choice === 'object');
  if (!(S.access && S.access.ai === true) || !choices.length) return;
  const { card } = settingsGroup('AI', into);
  card.classList.add('ai-box');
  card.append(textElement('div', 's-ai-title', ai.engine ? 'This app uses AI' : 'This app needs AI'));
  card.append(textElement('div', 's-ai-lead', ai.strong ? 'It needs strong AI to work well. Choose what powers it.'
    : 'Choose what powers it. You can change it any time.'));
  const cards = make('div', 's-engines');
  for (const choice of choices) {
    const current = !!ai.engine && choice.id === ai.engine;
    const engine = button('s-engine' + (current ? ' current' : '') + (choice.usable ? '' : ' unusable'));
    engine.dataset.engine = String(choice.id ?? '');
    engine.append(make('span', 's-tile neutral', icon(ENGINE_ICONS[choice.id] || 'sparkles', 's14')));
    const words = make('span', 's-engine-words');
    words.append(textElement('span', 's-title', choice.label), textElement('span', 's-sub', choice.sub));
    engine.append(words);
    if (current) engine.append(textElement('span', 's-tag', ai.chosen ? 'In use' : 'In use · default'));
    else if (!choice.usable) engine.append(textElement('span', 's-tag plan', 'Get a plan'));
    engine.addEventListener('click', () => {
      if (current) return;
      if (choice.usable) post('setAIEngine', { engine: choice.id });
      else post('credits');
    });
    cards.append(engine);
  }
  card.append(cards);
}

function shortcutRows(card) {
  for (const shortcut of (Array.isArray(S.shortcuts) ? S.shortcuts : []).filter((row) => row && typeof row.id === 'string')) {
    const recording = recordingId === shortcut.id;
    const label = String(shortcut.label ?? '');
    const cap = button('s-keycap' + (recording ? ' recording' : '') + (label ? '' : ' unset'));
    cap.textContent = recording ? 'Press keys, hold one, or tap one twice' : label || 'Record shortcut';
    cap.addEventListener('click', () => {
      if (recordingId === shortcut.id) {
        recordingId = null;
        post('stopRecording');
      } else {
        recordingId = shortcut.id;
        shortcutNote = null;
        post('recordShortcut', { id: shortcut.id });
      }
      drawSettings();
    });
    const clear = button('m-icon-button s-clear', icon('x', 's14'), shortcut.custom ? 'Back to the app’s shortcut' : 'Remove shortcut');
    clear.hidden = recording || (!label && !(shortcut.custom && shortcut.own));
    clear.addEventListener('click', () => {
      shortcutNote = null;
      post('setShortcut', { id: shortcut.id, keys: shortcut.custom ? 'reset' : 'none' });
    });
    const row = settingsRow(card, shortcut.id === 'open' ? 'Open shortcut' : String(shortcut.name ?? '') + ' shortcut', null, [clear, cap]);
    row.dataset.shortcut = shortcut.id;
  }
}

function drawGeneral(into) {
  const { section, card } = settingsGroup('General', into);
  const background = !!S.background;
  settingsRow(card, 'On', background ? (S.on ? 'Runs in the background too. Off stops everything' : 'Off: nothing runs, not even in the background')
    : 'Off: no window, shortcut or widget until you turn it on', settingsSwitch(S.on, (on) => post('setOn', { on }))).dataset.row = 'on';
  if (background) {
    const awake = settingsSwitch(S.keepAwake, (on) => post('keepAwake', { on }));
    awake.disabled = !S.on;
    settingsRow(card, 'Keep the computer awake', 'So it keeps working while you’re away. Not with the lid closed', awake).dataset.row = 'keepAwake';
  }
  shortcutRows(card);
  const link = make('div', 's-sub');
  link.append(textElement('div', '', 'Opens it from a browser or another app'), textElement('div', 's-link-text', S.link));
  const copy = button('m-button raised s-copy', icon('copy', 's14') + '<span>Copy link</span>');
  copy.addEventListener('click', () => post('copyLink'));
  settingsRow(card, 'Link', link, copy).dataset.row = 'link';
  if (shortcutNote !== null)
    section.append(textElement('div', 's-foot s-problem', shortcutNote));
  else if (S.shortcutsLimit)
    section.append(textElement('div', 's-foot', S.shortcutsLimit));
  else if (S.needsAccess) {
    const foot = textElement('div', 's-foot', 'Works from any app once {{brand}} has Accessibility. ');
    const allow = button('s-link', 'Allow…');
    allow.addEventListener('click', () => post('askAccess'));
    foot.append(allow);
    section.append(foot);
  }
}

function prefKind(pref) {
  if (typeof pref.type === 'string' && pref.type) return pref.type;
  if (Array.isArray(pref.options)) return 'choice';
  if (typeof pref.default === 'boolean') return 'toggle';
  if (typeof pref.default === 'number') return 'number';
  return 'text';
}

function prefControl(pref) {
  const id = String(pref.id);
  const set = (value) => post('setPref', { id, value });
  const kind = prefKind(pref);
  if (kind === 'toggle') return settingsSwitch(pref.value === true, set);
  if (kind === 'choice') {
    const options = Array.isArray(pref.options) ? pref.options : [];
    const chosen = options.findIndex((option) => String(option) === String(pref.value));
    if (options.length <= 3) {
      const control = make('div', 'm-segmented s-segmented');
      options.forEach((option, index) => {
        const item = button(index === chosen ? 'selected' : '');
        item.textContent = String(option);
        item.addEventListener('click', () => {
          for (const other of control.children) other.classList.toggle('selected', other === item);
          set(option);
        });
        control.append(item);
      });
      return control;
    }
    const menu = make('select', 's-menu');
    options.forEach((option, index) => {
      const item = make('option');
      item.value = String(index);
      item.textContent = String(option);
      menu.append(item);
    });
    menu.selectedIndex = chosen;
    menu.addEventListener('change', () => set(options[menu.selectedIndex]));
    return menu;
  }
  const field = make('input', 's-field');
  field.type = kind === 'number' ? 'number' : 'text';
  for (const attribute of ['min', 'max', 'placeholder'])
    if (pref[attribute] !== undefined && pref[attribute] !== null) field.setAttribute(attribute, String(pref[attribute]));
  field.value = pref.value === undefined || pref.value === null ? '' : String(pref.value);
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') field.blur();
  });
  field.addEventListener('change', () => {
    if (kind !== 'number') set(field.value);
    else set(field.value === '' || isNaN(Number(field.value)) ? null : Number(field.value));
  });
  return field;
}

function renderPrefs(into) {
  if (into.contains(document.activeElement)) return;
  into.innerHTML = '';
  const prefs = (Array.isArray(S.prefs) ? S.prefs : []).filter((pref) => pref && typeof pref === 'object'
    && (typeof pref.id === 'string' || typeof pref.id === 'number'));
  if (!prefs.length) return;
  const { card } = settingsGroup('Preferences', into);
  for (const pref of prefs)
    settingsRow(card, String(pref.label || pref.id), typeof pref.help === 'string' && pref.help ? pref.help : null, prefControl(pref))
      .dataset.pref = String(pref.id);
}

function accessLine(kind, line) {
  if (line !== null) return line;
  const has = (list) => stringsOf(list).length > 0;
  switch (kind) {
  case 'notifications':
    if (S.macBlocksNotifications && S.access && S.access.notifications) {
      const words = textElement('span', '', 'Turned off for {{brand}} in your desktop’s settings. ');
      const on = button('s-link', 'Turn them on…');
      on.addEventListener('click', () => post('openNotificationSettings'));
      words.append(on);
      return words;
    }
    return 'Tell you things, even with its window closed';
  case 'accounts':
    return has(S.accounts) ? 'Connected to ' + joinAnd(stringsOf(S.accounts)) + '. The keys stay in your keyring'
      : 'Services you connect it to. The keys stay in your keyring';
  case 'mcp':
    return has(S.mcpServers) ? 'Uses ' + joinAnd(stringsOf(S.mcpServers)) + ' from your MCP servers' : 'Tools from your MCP servers, each one allowed once';
  case 'automation': {
    const apps = stringsOf(S.controlledApps);
    if (!apps.length) return 'Open and quit other programs and move their windows';
    const words = textElement('span', '', 'Has controlled ' + joinAnd(apps) + '. Each program is allowed once');
    const icons = Array.isArray(S.controlledIcons) ? S.controlledIcons : [];
    icons.forEach((url, index) => {
      if (typeof url !== 'string' || !url) return;
      const app = imageOf(url, 's-app-icon');
      retitle(app, apps[index] ?? '');
      words.append(app);
    });
    return words;
  }
  }
  return '';
}

function drawAccess(into) {
  const had = new Set(stringsOf(S.accessHad));
  const offForAll = new Set(stringsOf(S.accessOffForAll));
  const access = S.access && typeof S.access === 'object' ? S.access : {};
  const shown = ACCESS_GROUPS.some(([, rows]) => rows.some(([kind]) => had.has(kind)));
  if (!shown) {
    const { card } = settingsGroup('Access', into);
    card.append(textElement('div', 's-summary unset',
      'Nothing of your computer or the web yet. When something you ask for needs it, {{brand}} asks you in the chat.'));
    return;
  }
  into.append(textElement('p', 's-note', 'What this app can use. When something you ask for needs one, {{brand}} asks in the chat first.'));
  for (const [title, rows] of ACCESS_GROUPS) {
    const visible = rows.filter(([kind]) => had.has(kind));
    if (!visible.length) continue;
    const { card } = settingsGroup(title, into);
    for (const [kind, label, name, colour, line] of visible) {
      const sub = make('div', 's-sub');
      const words = accessLine(kind, line);
      if (typeof words === 'string') sub.textContent = words;
      else sub.append(words);
      const off = offForAll.has(kind);
      if (off) sub.append(textElement('div', 's-warn', 'Off for every app in {{brand}}’s Settings'));
      if (kind === 'typing' && typeof S.typingUnavailable === 'string') sub.append(textElement('div', 's-warn', S.typingUnavailable));
      const toggle = settingsSwitch(access[kind] === true, (on) => post('setAccess', { kind, on }));
      if (off) toggle.classList.add('faded');
      settingsRow(card, label, sub, toggle, accessTile(name, colour)).dataset.kind = kind;
    }
  }
}

function drawDanger(into) {
  const { card } = settingsGroup('Danger zone', into);
  const items = Number(S.items) || 0;
  const kept = 'Everything this app keeps' + (items > 0
    ? ': ' + (items === 1 ? '1 item' : items.toLocaleString('en-US') + ' items') + ' · ' + String(S.size ?? '') : '. Nothing yet');
  const data = button('m-button raised s-delete-data', 'Delete…');
  data.disabled = items <= 0;
  data.addEventListener('click', () => post('deleteData'));
  settingsRow(card, 'Delete all data', kept, data).dataset.row = 'data';
  const app = button('m-button raised s-danger-button', 'Delete App…');
  app.addEventListener('click', () => post('deleteApp'));
  settingsRow(card, 'Delete this app', 'Its window, features, versions and chat', app).dataset.row = 'app';
}

function drawSettings() {
  if (!S) return;
  const region = $('settings');
  const top = region.scrollTop;
  const parts = settingsShell();
  drawAppHead(parts);
  for (const [part, draw] of [['about', drawAbout], ['ai', drawAIBox], ['general', drawGeneral], ['access', drawAccess], ['danger', drawDanger]]) {
    parts[part].innerHTML = '';
    draw(parts[part]);
  }
  renderPrefs(parts.prefs);
  document.body.classList.toggle('flow', S.window === 'flow');
  region.scrollTop = top;
}

function renderSettings(state) {
  if (!state || typeof state !== 'object') return;
  if (S && S.link !== state.link) shortcutNote = null;
  S = state;
  recordingId = null;
  drawSettings();
}

function projectShell() {
  if (projectParts) return projectParts;
  const region = $('psettings');
  region.innerHTML = '';
  const column = make('div', 's-column');
  region.append(column);
  const project = settingsGroup('Project', column);
  const name = make('input', 's-field s-project-name');
  name.type = 'text';
  name.maxLength = 40;
  name.spellcheck = false;
  name.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') name.blur();
  });
  name.addEventListener('blur', () => {
    if (projectParts && name.value !== projectParts.shown) post('renameProject', { name: name.value });
  });
  settingsRow(project.card, 'Name', null, name).dataset.row = 'name';
  const on = settingsSwitch(false, (value) => post('setProjectOn', { on: value }));
  settingsRow(project.card, 'On', 'Off: none of its pieces runs', on).dataset.row = 'on';
  const pieces = settingsGroup('Pieces', column);
  const danger = settingsGroup('Danger zone', column);
  const remove = button('m-button raised s-danger-button', 'Delete Project…');
  remove.addEventListener('click', () => post('deleteProject'));
  settingsRow(danger.card, 'Delete project', 'Every piece, its versions and its chat go to the Trash', remove).dataset.row = 'delete';
  projectParts = { name, on, pieces: pieces.card, piecesSection: pieces.section };
  return projectParts;
}

function renderProjectSettings(data) {
  const region = $('psettings');
  if (!data || typeof data !== 'object') {
    if (!region.hidden) {
      region.hidden = true;
      $('settings').hidden = false;
    }
    return;
  }
  const parts = projectShell();
  parts.shown = String(data.name ?? '');
  if (document.activeElement !== parts.name) parts.name.value = parts.shown;
  parts.on.classList.toggle('on', !!data.on);
  parts.on.setAttribute('aria-checked', String(!!data.on));
  parts.pieces.innerHTML = '';
  const pieces = (Array.isArray(data.pieces) ? data.pieces : []).filter((piece) => piece && typeof piece === 'object');
  for (const piece of pieces)
    settingsRow(parts.pieces, String(piece.name ?? ''), String(piece.kind ?? ''), settingsSwitch(!!piece.on, (on) => post('setPieceOn', { id: piece.id, on })))
      .dataset.piece = String(piece.id ?? '');
  parts.piecesSection.hidden = !pieces.length;
  $('settings').hidden = true;
  region.hidden = false;
}

Object.assign(window.chat, {
  settings(state) { renderSettings(state); },
  projectSettings(data) { renderProjectSettings(data); },
  allIcons(list) {
    allIcons = (Array.isArray(list) ? list : []).filter((entry) => Array.isArray(entry) && typeof entry[0] === 'string').map(([name, svg, tags]) => {
      ICONS['_pick_' + name] = typeof svg === 'string' ? svg : '';
      return [name, svg, Array.isArray(tags) ? tags.join(' ') : String(tags ?? '')];
    });
    if (pickerOpen) drawIconGrid();
  },
  shortcutProblem(text) {
    recordingId = null;
    shortcutNote = String(text ?? '');
    drawSettings();
  },
});
