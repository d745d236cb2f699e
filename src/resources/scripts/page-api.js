// The page's API object, injected at document start into the main frame of
// every app page. Every call posts one message to the host's "zelk" handler
// and answers the host's reply as a promise. The host accepts a message only
// when it carries this page load's key, which lives in this closure alone.
(function () {
  'use strict';
  if (window.zelk) return;

  const key = /*PAGE_KEY*/null;
  const keyField = '__zelkKey';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelk;
  const send = handler ? handler.postMessage.bind(handler) : null;
  const keysOf = Object.keys;
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const isArray = Array.isArray;
  const stringify = JSON.stringify;
  const parseJSON = JSON.parse;
  const apply = Reflect.apply;
  const promiseThen = Promise.prototype.then;
  const round = Math.round;
  const NodeClass = window.Node;
  const later = window.setTimeout;
  const dispatch = window.dispatchEvent;
  const PageEvent = window.CustomEvent;

  const isPlainObject = (value) => value !== null && typeof value === 'object' && !isArray(value);

  // Messages are objects without a prototype whose fields are defined, never
  // assigned: no setter or getter the page puts on Object.prototype runs while
  // one is built, so none sees the key or swallows a field.
  const record = () => ({ __proto__: null });
  const own = (object, name, value) => define(object, name, { __proto__: null, value: value, enumerable: true, writable: true, configurable: true });
  const fields = (named) => {
    const object = record();
    for (const name of keysOf(named)) own(object, name, named[name]);
    return object;
  };

  // The arguments as the JSON text the host reads; what no JSON can hold (a
  // function, a symbol, a page element, a value that refers to itself) is
  // refused with a sentence instead of never reaching the host.
  const unsendable = { function: 'a function', symbol: 'a symbol', bigint: 'a BigInt' };
  function plainText(action, body) {
    let problem = null;
    let text;
    try {
      text = stringify(body, (name, value) => {
        const what = unsendable[typeof value] || (NodeClass && value instanceof NodeClass ? 'a page element' : null);
        if (what) {
          problem = what;
          throw problem;
        }
        return value;
      });
    } catch (error) {
      throw new TypeError(action + ': ' + (problem ? 'its arguments hold ' + problem + ', which ' : 'its arguments hold a value that refers to itself or can\'t be read, which ')
        + 'can\'t reach the app: pass text, numbers, true/false, null, lists and objects');
    }
    return text;
  }

  // The host hands every answer over as its JSON text, parsed here once. A
  // long one comes in parts: the first as "\u0001<id>:<parts after it>:<text>",
  // the others asked for one by one, then joined.
  const stringSlice = String.prototype.slice;
  const stringIndexOf = String.prototype.indexOf;
  const toNumber = Number;
  function joinParts(first) {
    const colon = apply(stringIndexOf, first, [':']);
    const after = apply(stringIndexOf, first, [':', colon + 1]);
    const id = toNumber(apply(stringSlice, first, [1, colon]));
    const count = toNumber(apply(stringSlice, first, [colon + 1, after]));
    let text = apply(stringSlice, first, [after + 1]);
    let index = 1;
    const next = (part) => {
      if (part !== undefined) text += part;
      if (index > count) return parseJSON(text);
      const ask = '{' + stringify(keyField) + ':' + stringify(key) + ',"action":"answerPart","id":' + id + ',"index":' + index++ + '}';
      return apply(promiseThen, Promise.resolve(send(ask)), [next]);
    };
    return next();
  }
  const parseAnswer = (answer) => {
    if (typeof answer !== 'string') return answer;
    return answer[0] === '\u0001' ? joinParts(answer) : parseJSON(answer);
  };

  // The store writes of this page: the host raises their store event on the
  // app's other pages, and this page raises it here from the answer, a task
  // later as the host's would come, which saves a script the host would run.
  // The message says so.
  const ownWrites = { __proto__: null, 'store.put': 'put', 'store.remove': 'remove' };
  const ownEventField = '__zelkOwnEvent';
  function raiseOwnWrite(change, named, answer) {
    const id = change === 'put' ? (isPlainObject(answer) ? answer.id : undefined) : (answer === true ? named.id : undefined);
    if (typeof id === 'string') {
      const detail = { change: change, collection: named.collection, id: id };
      apply(later, window, [() => apply(dispatch, window, [new PageEvent('zelk:store', { detail: detail })]), 0]);
    }
    return answer;
  }

  function post(action, args) {
    const named = record();
    own(named, 'action', action);
    if (isPlainObject(args)) {
      for (const name of keysOf(args)) if (name !== keyField && name !== ownEventField) own(named, name, args[name]);
    }
    if (!send) return Promise.reject(new Error('the host is not reachable from this page'));
    try {
      const call = typeof named.op === 'string' ? action + '.' + named.op : action;
      const change = ownWrites[call];
      if (change) own(named, ownEventField, true);
      // One text, the key first: a text crosses to the host far faster than the object would.
      const text = plainText(call, named);
      const answer = Promise.resolve(send('{' + stringify(keyField) + ':' + stringify(key) + (text === '{}' ? '}' : ',' + text.slice(1))));
      const settled = apply(promiseThen, answer, [parseAnswer]);
      return change ? apply(promiseThen, settled, [(value) => raiseOwnWrite(change, named, value)]) : settled;
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // The fields of an options object, copied beside the named arguments.
  function merged(named, options) {
    const body = record();
    if (isPlainObject(options)) {
      for (const name of keysOf(options)) own(body, name, options[name]);
    }
    for (const name of keysOf(named)) {
      if (named[name] !== undefined) own(body, name, named[name]);
    }
    return body;
  }

  const text = (value) => (value === undefined || value === null ? '' : String(value));
  const quiet = (promise) => { promise.catch(() => {}); return promise; };
  const log = (message) => quiet(post('log', { message: String(message) }));

  // Design tokens: one style element, first in the head.
  function setTokens(css) {
    const apply = () => {
      const root = document.documentElement;
      if (!root) return;
      let style = document.getElementById('zelk-tokens');
      if (!style) {
        style = document.createElement('style');
        style.id = 'zelk-tokens';
        const parent = document.head || root;
        parent.insertBefore(style, parent.firstChild);
      }
      style.textContent = typeof css === 'string' ? css : '';
    };
    if (document.documentElement) apply();
    document.addEventListener('DOMContentLoaded', apply, { once: true });
  }
  define(window, '__zelkSetTokens', { value: setTokens, writable: false, configurable: false });

  const provides = {};
  define(window, '__zelkProvides', { value: provides, writable: false, configurable: false });

  // A family posts its own action with the member's name as "op".
  function family(action, members) {
    const object = {};
    for (const op of keysOf(members)) {
      const shape = members[op];
      object[op] = (...args) => post(action, merged(fields(shape(...args)), { op: op }));
    }
    return freeze(object);
  }

  const target = (what, numberKey, stringKey) => {
    if (typeof what === 'number') return { [numberKey]: what };
    if (typeof what === 'string') return { [stringKey]: what };
    return isPlainObject(what) ? what : {};
  };

  function on(event, fn) {
    if (typeof fn !== 'function') return;
    window.addEventListener('zelk:' + event, (e) => fn(e.detail));
  }

  // The store's cap on one document, checked here too: a document far too
  // large goes no further than the page.
  const largestDocument = 1024 * 1024;
  const megabytes = (size) => (round((size * 10) / 1048576) / 10).toFixed(1) + ' MB';
  function putDocument(collection, data, options) {
    let size = 0;
    try {
      size = (stringify(data) || '').length;
    } catch (error) {
      // The host answers what can't be written as JSON.
    }
    if (size > largestDocument) {
      return Promise.reject(new Error('store.put: a document holds at most ' + megabytes(largestDocument) + ' of JSON and this one has '
        + megabytes(size) + ': keep large things in files, or split them over several documents'));
    }
    return post('store', merged({ op: 'put', collection, data }, options));
  }

  const store = freeze({
    put: putDocument,
    get: (collection, id) => post('store', { op: 'get', collection, id }),
    list: (collection, options) => post('store', { op: 'list', collection, options: isPlainObject(options) ? options : {} }),
    count: (collection) => post('store', { op: 'count', collection }),
    remove: (collection, id) => post('store', { op: 'remove', collection, id }),
    on: (collection, fn) => {
      if (typeof fn !== 'function') return;
      window.addEventListener('zelk:store', (e) => {
        if (e.detail && e.detail.collection === collection) fn(e.detail);
      });
    },
  });

  const speak = (words, options) => post('speak', { text: text(words), options: isPlainObject(options) ? options : {} });
  speak.stop = () => post('speak', { op: 'stop' });
  freeze(speak);

  const listen = (options) => post('listen', merged({}, options));
  listen.stop = () => post('listen', { op: 'stop' });
  freeze(listen);

  const prefs = () => post('prefs', { op: 'get' });
  prefs.set = (id, value) => post('prefs', { op: 'set', id: String(id), value: value === undefined ? null : value });
  freeze(prefs);

  const members = {
    ready: () => post('ready'),
    delivered: (action, options) => post('delivered', {
      id: text(action),
      by: isPlainObject(options) && options.by === 'auto' ? 'auto' : 'person',
    }),
    share: (what) => post('share', target(what, 'id', 'text')),
    open: (what, app) => post('open', merged(target(what, 'id', 'url'), app === undefined ? undefined : { app })),
    pasteText: (value, options) => post('pasteText', merged({ text: value }, typeof options === 'string' ? { format: options } : options)),
    pasteImage: (image) => post('pasteImage', { image }),
    copyText: (value, options) => post('copyText', merged({ text: value }, typeof options === 'string' ? { format: options } : options)),
    cursor: () => post('cursor'),
    target: () => post('target'),
    drag: (what) => post('drag', target(what, 'id', 'text')),
    screenshots: () => post('screenshots'),
    preview: (id, rect) => post('preview', { id, rect }),
    hidePreview: () => post('hidePreview'),
    previewMultiSelect: (enabled) => post('previewMultiSelect', { enabled: !!enabled }),
    layout: (size) => post('layout', merged({}, size)),
    previewAction: (name, args) => post('previewAction', merged({ name }, args)),
    focus: () => post('focus'),
    resize: (width, height) => post('resize', { width, height }),
    screen: () => post('screen'),
    place: (rect) => post('place', merged({}, rect)),
    openSettings: () => post('openSettings'),
    state: (state) => post('state', merged({}, state)),
    close: () => post('close'),
    log: (message) => post('log', { message: text(message) }),
    activity: (words, options) => post('activity', {
      text: text(words),
      kind: isPlainObject(options) && options.kind ? options.kind : 'done',
    }),
    on: on,
    store: store,
    features: () => post('features'),
    every: (name, minutes) => post('every', { name, minutes }),
    at: (name, date) => post('at', { name, date }),
    cancel: (name) => post('cancel', { name }),
    schedules: (name) => post('schedules', { name: text(name) }),
    notify: (title, body, options) => post('notify', isPlainObject(title) ? title : merged({ title, body }, options)),
    sound: (name) => post('sound', { name: name === undefined || name === null || name === '' ? 'Glass' : name }),
    power: () => post('power'),
    secrets: family('secret', {
      get: (name) => ({ name }),
      set: (name, value) => ({ name, value }),
      delete: (name) => ({ name }),
    }),
    confirm: (reason) => post('confirm', { reason }),
    ai: (prompt, options) => post('ai', merged(isPlainObject(options) ? fields(options) : {}, { prompt: text(prompt) })),
    files: family('files', {
      open: (options) => merged({}, options),
      save: (data, options) => merged({ data }, options),
      allowFolder: (options) => ({ suggest: isPlainObject(options) ? options.suggest : options }),
      folders: () => ({}),
      path: (id) => ({ id: text(id) }),
      list: (id, options) => merged({ id }, options),
      read: (id, options) => merged({ id }, options),
      write: (id, data, options) => merged({ id, data }, options),
      move: (id, folder, options) => merged({ id, folder }, options),
      makeFolder: (id, name) => ({ id, name: text(name) }),
      trash: (id) => ({ id }),
      reveal: (id) => ({ id }),
    }),
    clipboard: family('clipboard', {
      read: () => ({}),
      write: (what) => (typeof what === 'string' ? { text: what } : merged({}, what)),
    }),
    accounts: family('accounts', {
      connect: (provider, options) => ({ provider, options: isPlainObject(options) ? options : {} }),
      fetch: (provider, url, init) => ({ provider, url, init: isPlainObject(init) ? init : {} }),
      list: () => ({}),
      disconnect: (provider) => ({ provider }),
    }),
    menuBar: family('menuBar', {
      set: (spec) => ({ spec: isPlainObject(spec) ? spec : {} }),
      remove: () => ({}),
    }),
    link: (path) => post('link', { path }),
    surfaces: family('surfaces', {
      open: (page, options) => ({ page: text(page), options: isPlainObject(options) ? options : {} }),
      close: (id) => ({ id: String(id) }),
      send: (to, data) => ({ to: String(to), data: data === undefined ? null : data }),
      list: () => ({}),
    }),
    prefs: prefs,
    shortcuts: family('shortcuts', {
      list: () => ({}),
      run: (name, input) => ({ name: text(name), input: input === undefined ? null : input }),
    }),
    // A Date travels as its ISO text (milliseconds, "Z"), as JSON writes it.
    calendar: family('calendar', {
      calendars: () => ({}),
      events: (from, to) => ({ from, to }),
      add: (item) => ({ item }),
    }),
    reminders: family('reminders', {
      lists: () => ({}),
      list: (options) => ({ options: options === undefined || options === null ? {} : options }),
      add: (item) => ({ item }),
      complete: (id, done) => ({ id: text(id), done: done !== false }),
    }),
    contacts: family('contacts', {
      search: (query) => ({ text: text(query) }),
    }),
    location: (options) => post('location', merged({}, options)),
    speak: speak,
    voices: () => post('voices'),
    listen: listen,
    conversation: family('conversation', {
      start: (options) => ({ options: isPlainObject(options) ? options : {} }),
      stop: () => ({}),
      current: () => ({}),
    }),
    microphone: family('microphone', {
      users: () => ({}),
    }),
    record: family('record', {
      start: (options) => ({ options: isPlainObject(options) ? options : {} }),
      stop: () => ({}),
      windows: () => ({}),
      pick: () => ({}),
    }),
    system: family('system', {
      apps: () => ({}),
      front: () => ({}),
      focused: () => ({}),
      installed: () => ({}),
      icon: (app, options) => ({ app: text(app), size: isPlainObject(options) && options.size !== undefined ? options.size : 64 }),
      keepAwake: (on, options) => ({ on: on !== false, display: isPlainObject(options) && options.display !== undefined ? options.display : false }),
      launch: (app) => ({ app: text(app) }),
      quit: (app, options) => ({ app: text(app), force: isPlainObject(options) && options.force !== undefined ? options.force : false }),
      stats: () => ({}),
      user: () => ({}),
    }),
    typing: family('typing', {
      now: () => ({}),
      replace: (range, value, options) => {
        const body = { range: range === undefined || range === null ? {} : range, text: text(value) };
        if (isPlainObject(options) && options.expect !== undefined && options.expect !== null) body.expect = String(options.expect);
        return body;
      },
      select: (range) => ({ range: range === undefined || range === null ? {} : range }),
    }),
    pickColor: () => post('pickColor'),
    ocr: (source, options) => post('ocr', merged({ source: text(source) }, options)),
    windows: family('windows', {
      list: () => ({}),
      focus: (id) => ({ id: text(id) }),
      place: (id, to) => ({ id: text(id), to }),
    }),
    video: family('video', {
      info: (id) => ({ id: text(id) }),
      export: (id, options) => ({ id: text(id), options: options === undefined ? {} : options }),
    }),
    transcribe: (id, options) => post('transcribe', merged({ id: text(id) }, options)),
    shell: (command, options) => post('shell', { command: text(command), options: isPlainObject(options) ? options : {} }),
    applescript: (source, args) => post('applescript', { source: text(source), args: args === undefined || args === null ? [] : isArray(args) ? args : [args] }),
    provide: (name, fn) => {
      if (typeof fn === 'function') provides[text(name)] = fn;
    },
    apps: family('apps', {
      ask: (name, input) => ({ name: text(name), input: input === undefined ? {} : input }),
      list: () => ({}),
      offers: () => ({}),
      open: (id) => ({ id: text(id) }),
      openNew: () => ({}),
    }),
    mcp: family('mcp', {
      connect: (url, options) => ({ url: text(url), options: isPlainObject(options) ? options : {} }),
      servers: () => ({}),
      tools: (server) => ({ server: text(server) }),
      call: (server, tool, args) => ({ server: text(server), tool: text(tool), args: isPlainObject(args) ? args : {} }),
    }),
  };

  // Features: scripts of the app's features/ folder register hooks here.
  const features = [];
  const reported = new Set();
  let loadingFeature = null;

  function report(line) {
    if (reported.has(line)) return;
    reported.add(line);
    log(line);
  }

  function featureIdFrom(def) {
    if (def && typeof def.id === 'string' && def.id) return def.id;
    const script = document.currentScript;
    if (script) {
      if (script.dataset && script.dataset.feature) return script.dataset.feature;
      const match = /(?:^|\/)features\/([^/?#]+)\//.exec(script.src || '');
      if (match) return decodeURIComponent(match[1]);
    }
    return loadingFeature || 'unknown';
  }

  function feature(def) {
    if (!isPlainObject(def)) return;
    features.push({ id: featureIdFrom(def), def: def });
  }

  // Runs one hook of every feature that has it; a hook that throws is reported once and skipped.
  function answers(name, args, stop) {
    const results = [];
    for (const entry of features.slice()) {
      const hook = entry.def[name];
      if (typeof hook !== 'function') continue;
      let answer;
      try {
        answer = hook.apply(entry.def, args);
      } catch (error) {
        report('error: [feature ' + entry.id + '] ' + name + '(): ' + (error && error.message ? error.message : String(error)));
        continue;
      }
      results.push(answer);
      if (stop && stop(answer)) break;
    }
    return results;
  }

  const hooks = freeze({
    each: (name, ...args) => { answers(name, args); },
    first: (name, ...args) => {
      const found = answers(name, args, (answer) => answer !== undefined && answer !== null);
      const last = found[found.length - 1];
      return last !== undefined && last !== null ? last : null;
    },
    some: (name, ...args) => answers(name, args, (answer) => answer === true).some((answer) => answer === true),
    all: (name, ...args) => {
      const all = [];
      for (const answer of answers(name, args)) {
        if (answer === undefined || answer === null) continue;
        if (isArray(answer)) {
          for (const item of answer) if (item !== undefined && item !== null) all.push(item);
        } else {
          all.push(answer);
        }
      }
      return all;
    },
    list: () => features.map((entry) => entry.id),
  });

  // A feature script's failure, with its line in the feature's own file: the
  // syntax check and the run add `before` lines of their own above it.
  function reportFeatureFailure(id, page, error, before) {
    const line = error && typeof error.line === 'number' ? Math.max(1, error.line - before) : null;
    report('error: [feature ' + id + '] ' + page + '.js: ' + (error && error.message ? error.message : String(error))
      + (line ? ' @' + line : ''));
  }

  function addFeatureScript(id, page, code) {
    const source = 'features/' + id + '/' + page + '.js';
    try {
      new Function(code);
    } catch (error) {
      reportFeatureFailure(id, page, error, 2);
      return;
    }
    const script = document.createElement('script');
    script.dataset.feature = id;
    script.textContent = 'try {\n' + code + '\n} catch (error) { window.__zelkFeatureFailed(' + JSON.stringify(id) + ', '
      + JSON.stringify(page) + ', error); }\n//# sourceURL=' + source;
    loadingFeature = id;
    try {
      (document.head || document.documentElement).appendChild(script);
    } finally {
      loadingFeature = null;
    }
  }

  define(window, '__zelkFeatureFailed', {
    value: (id, page, error) => reportFeatureFailure(id, page, error, 1),
    writable: false,
    configurable: false,
  });

  function loadFeatures(page) {
    const name = text(page) || 'main';
    return post('features').then((list) => {
      if (!isArray(list)) return [];
      for (const item of list) {
        if (!isPlainObject(item) || typeof item.id !== 'string') continue;
        const code = isPlainObject(item.code) ? item.code : {};
        if (typeof code[name + '.css'] === 'string') {
          const style = document.createElement('style');
          style.dataset.feature = item.id;
          style.textContent = code[name + '.css'];
          (document.head || document.documentElement).appendChild(style);
        }
        if (typeof code[name + '.js'] === 'string') addFeatureScript(item.id, name, code[name + '.js']);
      }
      return features.map((entry) => entry.id);
    });
  }

  const api = {};
  for (const name of keysOf(members)) {
    define(api, name, { value: members[name], enumerable: true, writable: false, configurable: false });
  }
  define(api, 'feature', { value: feature, enumerable: true, writable: false, configurable: false });
  define(api, 'hooks', { value: hooks, enumerable: true, writable: false, configurable: false });
  define(api, 'loadFeatures', { value: loadFeatures, enumerable: true, writable: false, configurable: false });
  // For the app kind's own script, which adds members of its own.
  define(api, 'post', { value: post, enumerable: false, writable: false, configurable: false });
  define(window, 'zelk', { value: api, enumerable: true, writable: false, configurable: false });

  // The web's own camera and microphone requests ask the host first.
  const media = navigator.mediaDevices;
  if (media && typeof media.getUserMedia === 'function') {
    const getUserMedia = media.getUserMedia.bind(media);
    media.getUserMedia = (constraints) => {
      const audio = !!(constraints && constraints.audio);
      const video = !!(constraints && constraints.video);
      return post('mediaCheck', { audio, video }).then(
        (answer) => {
          if (answer && typeof answer.missing === 'string') throw new DOMException(answer.missing, 'NotFoundError');
          return getUserMedia(constraints);
        },
        (error) => { throw new DOMException(error && error.message ? error.message : 'Not allowed', 'NotAllowedError'); });
    };
    // The engine may collect an unreferenced DOM wrapper and make a new one
    // without the replaced method: keep this one reachable from zelk.
    define(api, Symbol('mediaDevices'), { value: media });
  }

  // Tells the host when the person edits text, so its key commands step aside.
  const textInputs = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number', 'date', 'datetime-local', 'month', 'time', 'week']);
  let editing = false;
  function editingNow() {
    const active = document.activeElement;
    if (active) {
      if (active.isContentEditable || active.tagName === 'TEXTAREA') return true;
      if (active.tagName === 'INPUT' && textInputs.has((active.type || 'text').toLowerCase())) return true;
    }
    const selection = document.getSelection ? document.getSelection() : null;
    return !!(selection && !selection.isCollapsed && String(selection).length > 0);
  }
  function checkEditing() {
    const now = editingNow();
    if (now === editing) return;
    editing = now;
    quiet(post('editingText', { value: now }));
  }
  document.addEventListener('focusin', checkEditing, true);
  document.addEventListener('focusout', () => setTimeout(checkEditing, 0), true);
  document.addEventListener('selectionchange', checkEditing);

  // Script errors reach the host's log.
  window.addEventListener('error', (event) => {
    if (!(event instanceof ErrorEvent)) return;
    const match = /(?:^|\/)features\/([^/?#]+)\//.exec(event.filename || '');
    log('error: ' + (match ? '[feature ' + decodeURIComponent(match[1]) + '] ' : '') + event.message + ' @' + event.lineno);
  });
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    log('rejection: ' + (reason && reason.message ? reason.message : String(reason)));
  });

  quiet(post('tokens').then((css) => setTokens(css)));
})();
