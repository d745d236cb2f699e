// The preview's button that starts choosing several.
(function () {
  const api = {{api}};
  api.feature({
    id: 'multiselect',
    actions(item) {
      if (!item) return [];
      return [{
        id: 'startQueue',
        icon: 'list-ordered',
        tooltip: 'Select multiple  Ctrl+Enter',
        side: 'left',
        order: 30,
        run: () => api.previewAction('startQueue'),
      }];
    },
  });
})();
