// A dot in the entry's colour at the start of its row.
{{api}}.feature({
  id: 'color-dots',
  row(item, el) {
    if (typeof item.color !== 'string' || !item.color) return;
    const hl = el.querySelector('.hl');
    if (!hl) return;
    const dot = document.createElement('span');
    dot.className = 'color-dot';
    dot.style.cssText = 'flex: none; width: 8px; height: 8px; margin-right: -4px; border-radius: 50%;'
      + ' box-shadow: inset 0 0 0 1px var(--zelk-border); background: ' + item.color;
    hl.insertBefore(dot, hl.firstChild);
  },
});
