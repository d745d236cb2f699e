// The preview's pencil.
(function () {
  const api = {{api}};
  api.feature({
    id: 'rename',
    actions(item) {
      if (!item || !item.flags || !item.flags.rename) return [];
      return [{
        id: 'rename',
        icon: 'pencil',
        color: 'var(--action-edit)',
        tooltip: 'Rename  Ctrl+R',
        side: 'left',
        order: 20,
        run: () => api.previewAction('rename'),
      }];
    },
  });
})();
