// The preview's pin button.
(function () {
  const api = {{api}};
  api.feature({
    id: 'pin',
    actions(item) {
      if (!item || !item.flags || !item.flags.pin) return [];
      return [{
        id: 'pin',
        icon: 'pin',
        color: 'var(--action-pin)',
        tooltip: (item.isPinned ? 'Unpin' : 'Pin') + '  Ctrl+P',
        side: 'left',
        order: 10,
        run: () => api.previewAction('pin'),
      }];
    },
  });
})();
