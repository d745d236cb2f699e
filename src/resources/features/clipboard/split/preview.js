// The preview's scissors: a menu that splits a text by lines, tabs or a typed delimiter.
(function () {
  const api = {{api}};
  const split = (delimiter) => api.previewAction('split', { delimiter }).catch(() => {});

  function menuFor() {
    const menu = document.createElement('div');
    menu.className = 'menu split-menu';
    menu.style.cssText = 'display: flex; flex-direction: column; gap: 2px; min-width: 170px;';
    const choice = (label, delimiter) => {
      const item = document.createElement('div');
      item.className = 'item';
      item.textContent = label;
      item.style.cssText = 'padding: 5px 8px; border-radius: 5px;';
      item.addEventListener('mousedown', (event) => {
        event.preventDefault();
        window.preview.closeMenu();
        split(delimiter);
      });
      return item;
    };
    const by = document.createElement('label');
    by.style.cssText = 'display: flex; align-items: center; gap: 6px; padding: 4px 8px;';
    by.append('by:');
    const field = document.createElement('input');
    field.type = 'text';
    field.placeholder = 'delimiter + ↵ enter';
    field.spellcheck = false;
    field.style.cssText = 'flex: 1; min-width: 0; height: 22px; padding: 0 6px; border: none; outline: none; border-radius: 5px; font: inherit;';
    field.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.isComposing) return;
      event.preventDefault();
      if (!field.value) return;
      const delimiter = field.value;
      window.preview.closeMenu();
      split(delimiter);
    });
    by.appendChild(field);
    menu.append(choice('Split by lines', '\n'), choice('Split by tabs', '\t'), by);
    return menu;
  }

  api.feature({
    id: 'split',
    actions(item) {
      if (!item || item.type !== 'text' || item.kind === 'color' || item.color || !item.flags || !item.flags.split) return [];
      return [{
        id: 'split',
        icon: 'scissors',
        color: 'var(--action-split)',
        side: 'left',
        order: 40,
        hover(button) {
          window.preview.menu(menuFor(), button);
        },
      }];
    },
  });
})();
