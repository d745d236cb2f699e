// A text split from the preview: the list shows the pieces under it, with an undo.
(function () {
  const api = {{api}};
  api.on('split', (detail) => {
    const shell = window.shell;
    if (!shell || !detail) return;
    const created = Array.isArray(detail.createdIds) ? detail.createdIds : [];
    shell.reload().then(() => {
      shell.select(detail.sourceId);
      shell.badge('Split into ' + detail.count + ' pieces', { action: 'Undo', onAction: () => shell.undo(), duration: 3500 });
      shell.flash(created);
    });
  });
  api.on('splitFailed', () => {
    if (window.shell) window.shell.badge("Can't split that one");
  });
  api.feature({ id: 'split' });
})();
