// The clipboard app's calls, added to the page's API object after it exists.
// Each posts one message {action, ...arguments} and answers the host's reply.
(function () {
  'use strict';
  const api = window.zelk;
  if (!api || typeof api.post !== 'function') return;
  const post = (action, args) => api.post(action, Object.assign({ action }, args || {}));
  Object.assign(api, {
    items: () => post('items'),
    itemsFrom: (from, count, list) => post('itemsFrom', { from, count, list }),
    item: (id) => post('item', { id }),
    image: (id, maxSide) => post('image', { id, maxSide }),
    search: (query) => post('search', { query }),
    paste: (id, options) => post('paste', Object.assign({ id }, options)),
    pasteQueue: (ids) => post('pasteQueue', { ids }),
    copy: (id, options) => post('copy', Object.assign({ id }, options)),
    readImage: (id) => post('readImage', { id }),
    addItem: (text, options) => post('addItem', Object.assign({ text: String(text) }, options)),
    setText: (id, text) => post('setText', { id, text: String(text) }),
    settings: () => post('settings'),
    setSetting: (name, value) => post('setSetting', { name, value }),
    pin: (id) => post('pin', { id }),
    rename: (id, title) => post('rename', { id, title }),
    setData: (id, name, value) => post('setData', { id, name: String(name), value: value === undefined ? null : value }),
    delete: (ids) => post('delete', { ids }),
    undo: () => post('undo'),
    invalidateUndo: () => post('invalidateUndo'),
  });
})();
