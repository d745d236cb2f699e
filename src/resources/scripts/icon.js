// Injected at document start into the main frame of an app page: design icons
// named as "icons/<name>.svg" in the custom property --icon are asked of the
// host once per name and replaced by what it answers.
(function () {
  'use strict';
  const key = /*PAGE_KEY*/null;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelk;
  if (!handler) return;
  const send = handler.postMessage.bind(handler);
  const answers = new Map();
  const parseJSON = JSON.parse;

  // The host answers with the JSON text of the icon's text.
  function iconText(answer) {
    try {
      const value = typeof answer === 'string' ? parseJSON(answer) : answer;
      return typeof value === 'string' ? value : '';
    } catch (error) {
      return '';
    }
  }

  function iconName(value) {
    if (!value) return null;
    const plain = String(value).replace(/\\/g, '');
    if (plain.indexOf('data:') !== -1) return null;
    const match = /icons\/([^\/"')\s]+)\.svg/.exec(plain);
    return match ? match[1] : null;
  }

  function ask(name) {
    if (!answers.has(name)) {
      answers.set(name, Promise.resolve(send({ __proto__: null, action: 'icon', name: name, __zelkKey: key }))
        .then(iconText, () => ''));
    }
    return answers.get(name);
  }

  function fix(element) {
    if (!element || element.nodeType !== 1 || !element.style) return;
    let value = element.style.getPropertyValue('--icon');
    if (!value && element.classList && element.classList.contains('m-icon')) {
      value = getComputedStyle(element).getPropertyValue('--icon');
    }
    const name = iconName(value);
    if (!name) return;
    ask(name).then((url) => {
      if (url) element.style.setProperty('--icon', 'url(' + JSON.stringify(url) + ')');
    });
  }

  function scan(root) {
    if (!root || !root.querySelectorAll) return;
    if (root.nodeType === 1) fix(root);
    for (const element of root.querySelectorAll('[style*="--icon"], .m-icon')) fix(element);
  }

  function start() {
    scan(document.documentElement);
    new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === 'attributes') fix(record.target);
        for (const node of record.addedNodes || []) scan(node);
      }
    }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['style'] });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
})();
