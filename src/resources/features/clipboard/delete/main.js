// Ctrl+Backspace deletes the entry; with several chosen, Backspace deletes them all. Undo brings them back.
(function () {
  const api = {{api}};

  function remove(ids) {
    const shell = window.shell;
    if (!ids.length) return;
    api.delete(ids).then((done) => {
      if (!done) return;
      shell.reload().then(() => {
        const message = ids.length === 1 ? 'Deleted' : ids.length + ' items deleted';
        shell.badge(message, { action: 'Undo', onAction: () => shell.undo(), duration: 3500 });
      });
    }, () => {});
  }

  api.feature({
    id: 'delete',
    command(name, item) {
      if (name === 'deleteSelected') {
        if (item) remove([item.id]);
        return true;
      }
      if (name === 'bulkDelete') {
        const chosen = api.hooks.all('chosen').filter((entry) => entry && typeof entry.id === 'number');
        remove(chosen.map((entry) => entry.id));
        return true;
      }
      return false;
    },
  });
})();
