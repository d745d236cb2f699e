// Pinned entries on top, the others below; Ctrl+P pins and unpins.
(function () {
  const api = {{api}};
  const slide = 160;

  function toggle(item) {
    const shell = window.shell;
    const row = shell.rowFor(item.id);
    const out = row && row.animate ? row.animate([{ opacity: 1, transform: 'none' }, { opacity: 0, transform: 'translateX(12px)' }],
      { duration: slide, easing: 'ease-in', fill: 'forwards' }) : null;
    api.pin(item.id).then((pinned) => {
      const settle = () => shell.reload().then(() => {
        shell.select(item.id);
        const moved = shell.rowFor(item.id);
        if (moved && moved.animate) {
          moved.animate([{ opacity: 0, transform: 'translateX(-12px)' }, { opacity: 1, transform: 'none' }], { duration: slide, easing: 'ease-out' });
        }
        shell.badge(pinned ? 'Pinned' : 'Unpinned', { action: 'Reveal', onAction: () => shell.reveal(item.id), duration: 1800 });
      });
      if (out) out.finished.then(settle, settle);
      else settle();
    }, () => {
      if (out) out.cancel();
    });
  }

  api.feature({
    id: 'pin',
    sections(items) {
      const pinned = items.filter((item) => item.isPinned);
      const recent = items.filter((item) => !item.isPinned);
      return [{ title: pinned.length ? 'Pinned' : null, items: pinned }, { title: 'Recent', items: recent }];
    },
    command(name, item) {
      if (name !== 'pin') return false;
      if (item) toggle(item);
      return true;
    },
  });
})();
