// The preview's bin.
(function () {
  const api = {{api}};
  api.feature({
    id: 'delete',
    actions(item) {
      if (!item || !item.flags || !item.flags.delete) return [];
      return [{
        id: 'delete',
        icon: 'trash-2',
        color: 'var(--action-delete)',
        hoverColor: 'var(--action-delete-hover)',
        hoverBackground: 'var(--action-delete-hover-bg)',
        tooltip: 'Delete  Ctrl+Backspace',
        side: 'right',
        order: 90,
        run: () => api.previewAction('deleteSelected'),
      }];
    },
  });
})();
