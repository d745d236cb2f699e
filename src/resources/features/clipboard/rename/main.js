// Ctrl+R turns the row's title into a field: Enter or leaving it saves, Escape cancels.
(function () {
  const api = {{api}};
  let editor = null;

  function finish(save) {
    if (!editor) return;
    const { item, input, title } = editor;
    editor = null;
    const value = input.value.trim();
    input.remove();
    title.hidden = false;
    const shell = window.shell;
    shell.stateChanged();
    shell.focusSearch();
    if (!save) return;
    const reset = !value || value === item.preview;
    api.rename(item.id, reset ? '' : value).then((done) => {
      if (done !== true) return;
      item.title = reset ? item.preview : value;
      const row = shell.rowFor(item.id);
      const shown = row && row.querySelector('.title');
      if (shown) shown.textContent = item.title;
      shell.badge(reset ? 'Title reset' : 'Title saved');
    }, (error) => shell.badge(error && error.message ? error.message : String(error)));
  }

  function start(item) {
    const shell = window.shell;
    const row = shell.rowFor(item.id);
    const title = row && row.querySelector('.title');
    if (!title) return;
    finish(false);
    shell.select(item.id);
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'rename-field';
    input.value = item.title || item.preview || '';
    input.spellcheck = false;
    input.style.cssText = 'width: 100%; min-width: 0; margin: 0; padding: 1px 4px; margin-left: -5px; border: none; outline: none;'
      + ' border-radius: 4px; font: inherit; color: inherit; background: var(--zelk-bg-elevated);'
      + ' box-shadow: 0 0 0 1px var(--zelk-accent);';
    title.hidden = true;
    title.parentNode.insertBefore(input, title);
    editor = { item, input, title };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        finish(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        finish(false);
      }
      event.stopPropagation();
    });
    input.addEventListener('blur', () => finish(true));
    input.focus();
    input.select();
    shell.stateChanged();
  }

  api.feature({
    id: 'rename',
    command(name, item) {
      if (name !== 'rename') return false;
      if (item) start(item);
      return true;
    },
    // The click that ends an edit only saves it.
    click() {
      if (!editor) return false;
      finish(true);
      return true;
    },
    editing() {
      return editor !== null;
    },
    itemsChanged() {
      if (editor && !editor.input.isConnected) {
        editor = null;
        window.shell.stateChanged();
      }
    },
    close() {
      finish(true);
    },
  });
})();
