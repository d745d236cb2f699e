// The sidebar's spaces: loose entries and named spaces, their menus and their
// pointer drag and drop. Every change goes to native code as a "spaces" op;
// the arrangement itself only changes with the next render.
const Spaces = (() => {
  let list = null;
  let draw = null;
  let loose = [];
  let spaces = [];
  let entries = {};
  let drag = null; // { kind, key | id, source, startX, startY, offsetY, ghost, target, spring, started }
  let swallowUntil = 0;
  let menuButton = null;
  const menu = () => document.getElementById('ctxMenu');

  function send(op, fields) {
    post('spaces', Object.assign({ op }, fields || {}));
  }

  function el(tag, cls, text) {
    const element = document.createElement(tag);
    if (cls) element.className = cls;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  /* ---------- drawing ---------- */

  // A dashed row that takes drops; while a drag is under way it says `dragging`.
  function emptyRow(idle, dragging) {
    const row = el('button', 'space-empty');
    row.type = 'button';
    row.appendChild(icon('plus'));
    if (idle) row.appendChild(el('span', 'when-still', idle));
    row.appendChild(el('span', 'when-dragging', dragging));
    return row;
  }

  function render(into, state, drawEntry) {
    list = into;
    draw = drawEntry;
    loose = Array.isArray(state.loose) ? state.loose : [];
    spaces = Array.isArray(state.spaces) ? state.spaces : [];
    entries = {};
    for (const entry of Array.isArray(state.projects) ? state.projects : []) entries[entry.key] = entry;
    list.replaceChildren();

    const zone = el('div', 'loose');
    const drop = emptyRow('', 'Drop here for no space');
    drop.classList.add('loose-drop');
    drop.hidden = true;
    zone.appendChild(drop);
    for (const key of loose) drawEntry_(key, zone);
    list.appendChild(zone);

    spaces.forEach((space, position) => {
      const box = el('div', 'space ' + (space.folded ? 'folded' : 'open'));
      box.dataset.space = space.id;
      box.dataset.position = position;
      const head = el('div', 'space-head');
      head.title = space.folded ? 'Show its apps' : 'Hide its apps';
      head.appendChild(el('span', 'space-name', String(space.name ?? '')));
      head.appendChild(icon('chevron-right', 'space-chev'));
      const more = el('button', 'more');
      more.type = 'button';
      more.title = 'Space options';
      more.appendChild(icon('ellipsis'));
      head.appendChild(more);
      head.addEventListener('click', (event) => {
        if (more.contains(event.target)) return;
        send('fold', { id: space.id, folded: !space.folded });
      });
      head.addEventListener('dblclick', (event) => {
        if (!more.contains(event.target)) send('rename', { id: space.id });
      });
      head.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        spaceMenu(space, position, event.clientX, event.clientY);
      });
      more.addEventListener('click', (event) => {
        event.stopPropagation();
        if (menuButton === more && !menu().hidden) {
          closeMenu();
          return;
        }
        const at = more.getBoundingClientRect();
        spaceMenu(space, position, at.left, at.bottom + 4);
        menuButton = more;
        more.classList.add('open');
      });
      head.addEventListener('pointerdown', (event) => {
        if (!more.contains(event.target)) press(event, { kind: 'space', id: space.id, source: head });
      });
      box.appendChild(head);
      if (!space.folded) {
        const body = el('div', 'space-body');
        const items = Array.isArray(space.items) ? space.items : [];
        let drawn = 0;
        for (const key of items) if (drawEntry_(key, body)) drawn += 1;
        if (!drawn) {
          const empty = emptyRow('Drag apps here', 'Drop here');
          empty.title = 'Or click to choose them';
          empty.addEventListener('click', () => send('addApps', { id: space.id }));
          body.appendChild(empty);
        }
        box.appendChild(body);
      }
      list.appendChild(box);
    });

    if (drag) findDragAgain();
  }

  function drawEntry_(key, into) {
    const entry = entries[key];
    if (!entry) return null;
    const row = draw(entry, into);
    if (!row) return null;
    row.dataset.key = key;
    row.classList.add('entry');
    row.addEventListener('pointerdown', (event) => press(event, { kind: 'entry', key, source: row }));
    row.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      entryMenu(key, event.clientX, event.clientY);
    });
    return row;
  }

  /* ---------- menus ---------- */

  function closeMenu() {
    menu().hidden = true;
    menu().replaceChildren();
    if (menuButton) menuButton.classList.remove('open');
    menuButton = null;
  }

  function menuItem(iconName, label, action, cls) {
    const item = el('button', 'ctx-item' + (cls ? ' ' + cls : ''));
    item.type = 'button';
    item.appendChild(icon(iconName));
    item.appendChild(el('span', 'ctx-label', label));
    item.addEventListener('click', (event) => {
      event.stopPropagation();
      closeMenu();
      action();
    });
    menu().appendChild(item);
  }

  function separator() { menu().appendChild(el('div', 'm-menu-separator')); }

  function showMenu(x, y) {
    const box = menu();
    box.hidden = false;
    box.style.left = '0px';
    box.style.top = '0px';
    const width = box.offsetWidth, height = box.offsetHeight;
    box.style.left = Math.max(6, Math.min(x, window.innerWidth - width - 6)) + 'px';
    box.style.top = Math.max(6, Math.min(y, window.innerHeight - height - 6)) + 'px';
  }

  function entryMenu(key, x, y) {
    closeMenu();
    const holder = spaces.find((space) => Array.isArray(space.items) && space.items.includes(key));
    let moves = 0;
    for (const space of spaces) {
      if (space === holder) continue;
      menuItem('folder', 'Move to ' + space.name, () => send('move', { entry: key, space: space.id, how: 'menu' }));
      moves += 1;
    }
    if (moves) separator();
    menuItem('folder-plus', 'New space with it\u2026', () => send('new', { entry: key }));
    if (holder) menuItem('x', 'Remove from ' + holder.name, () => send('move', { entry: key, space: '', how: 'menu', index: 0 }));
    showMenu(x, y);
  }

  function spaceMenu(space, position, x, y) {
    closeMenu();
    menuItem('pencil', 'Rename\u2026', () => send('rename', { id: space.id }));
    menuItem('plus', 'Add apps\u2026', () => send('addApps', { id: space.id }));
    const up = position > 0, down = position < spaces.length - 1;
    if (up || down) separator();
    if (up) menuItem('arrow-up', 'Move up', () => send('moveSpace', { id: space.id, index: position - 1 }));
    if (down) menuItem('arrow-down', 'Move down', () => send('moveSpace', { id: space.id, index: position + 1 }));
    separator();
    menuItem('trash-2', 'Delete space\u2026', () => send('delete', { id: space.id }), 'danger');
    showMenu(x, y);
  }

  document.addEventListener('mousedown', (event) => {
    const box = menu();
    if (box.hidden || box.contains(event.target)) return;
    if (event.target.closest && event.target.closest('.space-head .more')) return;
    closeMenu();
  });

  /* ---------- drag and drop ---------- */

  function press(event, what) {
    if (event.button !== 0) return;
    drag = Object.assign({ startX: event.clientX, startY: event.clientY, started: false, target: null, spring: null, ghost: null }, what);
  }

  function begin(event) {
    drag.started = true;
    closeMenu();
    const box = drag.source.getBoundingClientRect();
    const ghost = drag.source.cloneNode(true);
    ghost.classList.add('drag-ghost');
    ghost.classList.remove('on', 'drop-before', 'drop-after', 'drop-into', 'dragging-source');
    ghost.style.left = box.left + 'px';
    ghost.style.top = box.top + 'px';
    ghost.style.width = box.width + 'px';
    ghost.style.height = box.height + 'px';
    document.body.appendChild(ghost);
    drag.ghost = ghost;
    drag.offsetY = drag.startY - box.top;
    document.body.classList.add('dragging', drag.kind === 'entry' ? 'dragging-entry' : 'dragging-space');
    drag.source.classList.add('dragging-source');
    showDropRow();
  }

  // The loose zone's drop row shows only while an entry is dragged and the zone has no rows.
  function showDropRow() {
    const zone = list.querySelector(':scope > .loose');
    if (zone) zone.querySelector('.loose-drop').hidden = !(drag && drag.started && drag.kind === 'entry' && !zone.querySelector(':scope > .entry'));
  }

  function clearMarks() {
    for (const marked of list.querySelectorAll('.drop-before, .drop-after, .drop-into'))
      marked.classList.remove('drop-before', 'drop-after', 'drop-into');
  }

  // The rows of a container without the dragged entry itself.
  function rowsOf(container) {
    return [...container.querySelectorAll(':scope > .entry')].filter((row) => row !== drag.source);
  }

  function amongRows(rows, y) {
    for (let i = 0; i < rows.length; i++) {
      const box = rows[i].getBoundingClientRect();
      if (box.top + box.height / 2 > y) return { index: i, mark: rows[i], side: 'drop-before' };
    }
    return { index: rows.length, mark: rows[rows.length - 1] || null, side: 'drop-after' };
  }

  function targetAt(x, y) {
    const under = document.elementFromPoint(x, y);
    if (!under || !list.contains(under)) return null;
    const spaceBox = under.closest('.space');
    if (drag.kind === 'space') {
      if (!spaceBox) return null;
      const position = Number(spaceBox.dataset.position);
      const from = spaces.findIndex((space) => space.id === drag.id);
      const box = spaceBox.getBoundingClientRect();
      let index = position + (y > box.top + box.height / 2 ? 1 : 0);
      if (from < index) index -= 1;
      if (index === from) return null;
      return { space: drag.id, index, mark: spaceBox, side: y > box.top + box.height / 2 ? 'drop-after' : 'drop-before' };
    }
    if (spaceBox) {
      const id = spaceBox.dataset.space;
      const space = spaces.find((candidate) => candidate.id === id);
      const body = spaceBox.querySelector(':scope > .space-body');
      const shown = body ? body.querySelectorAll(':scope > .entry').length : 0;
      const whole = under.closest('.space-head') || under.closest('.space-empty') || !shown || (space && space.folded);
      if (whole) return { space: id, index: null, mark: spaceBox, side: 'drop-into', folded: !!(space && space.folded) };
      const at = amongRows(rowsOf(body), y);
      return { space: id, index: at.index, mark: at.mark, side: at.side };
    }
    const zone = list.querySelector(':scope > .loose');
    if (!zone.querySelector(':scope > .entry')) return { space: '', index: 0, mark: zone.querySelector('.loose-drop'), side: 'drop-into' };
    const at = amongRows(rowsOf(zone), y);
    return { space: '', index: at.index, mark: at.mark, side: at.side };
  }

  function sameTarget(a, b) {
    return !!a && !!b && a.space === b.space && a.index === b.index;
  }

  function setTarget(target) {
    const before = drag.target;
    drag.target = target;
    clearMarks();
    if (target && target.mark) target.mark.classList.add(target.side);
    if (sameTarget(before, target)) return;
    clearTimeout(drag.spring);
    drag.spring = null;
    if (target && target.folded) {
      const id = target.space;
      drag.spring = setTimeout(() => {
        if (drag) drag.spring = null;
        send('fold', { id, folded: false });
      }, 500);
    }
  }

  function move(event) {
    if (!drag) return;
    if (!drag.started) {
      if (Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < 3) return;
      begin(event);
    }
    drag.ghost.style.top = (event.clientY - drag.offsetY) + 'px';
    setTarget(targetAt(event.clientX, event.clientY));
  }

  function end(commit) {
    if (!drag) return;
    const ended = drag;
    drag = null;
    if (!ended.started) return;
    clearTimeout(ended.spring);
    if (ended.ghost) ended.ghost.remove();
    document.body.classList.remove('dragging', 'dragging-entry', 'dragging-space');
    if (ended.source) ended.source.classList.remove('dragging-source');
    if (list) {
      clearMarks();
      const zone = list.querySelector(':scope > .loose');
      if (zone) zone.querySelector('.loose-drop').hidden = true;
    }
    swallowUntil = Date.now() + 50;
    const target = ended.target;
    if (!commit || !target) return;
    if (ended.kind === 'entry') {
      const fields = { entry: ended.key, space: target.space, how: 'drag' };
      if (target.index !== null && target.index !== undefined) fields.index = target.index;
      send('move', fields);
    } else {
      send('moveSpace', { id: ended.id, index: target.index });
    }
  }

  // A render under a drag (a folded space opened under it) finds the dragged
  // row or heading again; the target waits for the next move.
  function findDragAgain() {
    const found = drag.kind === 'entry'
      ? list.querySelector('.entry[data-key="' + CSS.escape(drag.key) + '"]')
      : list.querySelector('.space[data-space="' + CSS.escape(drag.id) + '"] > .space-head');
    if (found) {
      drag.source = found;
      if (drag.started) found.classList.add('dragging-source');
    }
    drag.target = null;
    showDropRow();
  }

  document.addEventListener('pointermove', move);
  document.addEventListener('pointerup', () => end(true));
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    if (drag) end(false);
    closeMenu();
  });
  window.addEventListener('blur', () => end(false));
  window.addEventListener('click', (event) => {
    if (Date.now() < swallowUntil) {
      event.stopPropagation();
      event.preventDefault();
    }
  }, true);

  return { render, newSpace: () => send('new') };
})();
