// Choosing several entries (Ctrl-click, Shift-click, Ctrl+Enter, Ctrl+Shift+Enter)
// and pasting them in the order chosen.
(function () {
  const api = {{api}};
  let queue = [];
  let anchor = null;
  let held = { cmd: false, shift: false };
  // Keys still down from the shortcut that opened the window count once released.
  let stale = { cmd: false, shift: false };
  let multiShown = false;

  const shell = () => window.shell;

  function changed() {
    const s = shell();
    const multiple = queue.length >= 2;
    if (multiple !== multiShown) {
      multiShown = multiple;
      api.previewMultiSelect(multiple).catch(() => {});
    }
    s.repaint();
    s.stateChanged();
  }

  function toggle(item) {
    if (!item) return;
    const at = queue.indexOf(item.id);
    if (at >= 0) queue.splice(at, 1);
    else queue.push(item.id);
    anchor = item.id;
    changed();
  }

  function range(item) {
    if (!item) return;
    const ids = shell().rowIds();
    const from = ids.indexOf(anchor !== null && ids.includes(anchor) ? anchor : (shell().selected() || item).id);
    const to = ids.indexOf(item.id);
    if (from < 0 || to < 0) return;
    const step = from <= to ? 1 : -1;
    for (let at = from; at !== to + step; at += step) {
      if (!queue.includes(ids[at])) queue.push(ids[at]);
    }
    anchor = item.id;
    changed();
  }

  function clear() {
    queue = [];
    anchor = null;
    changed();
  }

  api.on('modifiers', (detail) => {
    const now = { cmd: !!(detail && detail.cmd), shift: !!(detail && detail.shift) };
    for (const key of ['cmd', 'shift']) {
      if (!now[key]) stale[key] = false;
      held[key] = now[key] && !stale[key];
    }
    if (window.shell) shell().updateHint();
  });

  api.feature({
    id: 'multiselect',
    open(detail) {
      queue = [];
      anchor = null;
      const modifiers = detail && detail.modifiers ? detail.modifiers : {};
      stale = { cmd: !!modifiers.cmd, shift: !!modifiers.shift };
      held = { cmd: false, shift: false };
      if (multiShown) {
        multiShown = false;
        api.previewMultiSelect(false).catch(() => {});
      }
    },
    opened(detail) {
      const flags = detail && detail.flags ? detail.flags : {};
      if (flags.helpMessages && shell().items().length >= 2) {
        shell().badge('hold Ctrl or Shift to select multiple', { persistent: true, duration: 3000 });
      }
    },
    click(event, item) {
      if (event.ctrlKey || event.metaKey) {
        toggle(item);
        return true;
      }
      if (event.shiftKey) {
        range(item);
        return true;
      }
      if (queue.length) {
        toggle(item);
        return true;
      }
      return false;
    },
    command(name, item) {
      if (name === 'toggle' || name === 'startQueue') toggle(item);
      else if (name === 'range') range(item);
      else if (name === 'clearSelection') clear();
      else return false;
      return true;
    },
    paste() {
      if (queue.length < 2) return false;
      if (shell().flags().multipasteQueue) api.pasteQueue(queue.slice()).catch(() => {});
      else api.paste(queue[0]).catch(() => {});
      return true;
    },
    paintRow(item, el) {
      const at = queue.indexOf(item.id);
      el.classList.toggle('queued', at >= 0);
      let number = el.querySelector('.queue-number');
      if (at < 0) {
        if (number) number.remove();
        return;
      }
      if (!number) {
        number = document.createElement('span');
        number.className = 'm-count queue-number';
        number.style.cssText = 'background: var(--queue-number-bg); color: var(--queue-number-text); font-weight: 600;';
        const hl = el.querySelector('.hl');
        const key = hl && hl.querySelector('.key');
        if (hl) hl.insertBefore(number, key);
      }
      number.textContent = String(at + 1);
    },
    itemsChanged() {
      const present = new Set(shell().items().map((item) => item.id));
      const kept = queue.filter((id) => present.has(id));
      if (kept.length !== queue.length) {
        queue = kept;
        changed();
      }
    },
    close() {
      queue = [];
      anchor = null;
    },
    multiple() {
      return queue.length >= 2;
    },
    chosen() {
      const items = shell().items();
      return queue.map((id) => items.find((item) => item.id === id)).filter((item) => item);
    },
    locksSearch() {
      return queue.length > 0;
    },
    hint() {
      if (queue.length >= 2) return held.cmd || held.shift ? 'Backspace delete · ESC clear' : 'press enter to paste in order';
      if (queue.length === 1) return 'select more · ESC clear';
      if (held.shift) return 'click two items for a range';
      if (held.cmd) return 'click items to select multiple';
      return null;
    },
  });
})();
