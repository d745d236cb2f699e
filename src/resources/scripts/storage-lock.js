// Injected at document start into every frame of an app page: browser storage
// is not for apps, and the error says what to use instead.
(function () {
  'use strict';
  const brand = {{brand}};
  const api = {{api}};
  const gone = (name) => function () {
    throw new Error(name + ' is not available in ' + brand + ': keep notes on an item with ' + api + '.setData(id, name, value)');
  };
  for (const name of ['localStorage', 'sessionStorage', 'indexedDB', 'caches']) {
    try {
      Object.defineProperty(window, name, { get: gone(name), configurable: false });
    } catch (error) {}
  }
  try {
    Object.defineProperty(document, 'cookie', { get: () => '', set: () => {}, configurable: false });
  } catch (error) {}
  try {
    window.name = '';
  } catch (error) {}
})();
