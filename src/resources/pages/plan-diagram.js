// Plan diagrams in the chat page: plan and draft blocks of the builder's
// replies become cards, laid out with dagre, opened large in a sheet that
// moves and zooms, and drawn once more as a picture to share. The page gives
// post(), ICONS, #log, #input and #s-flow.
window.planDiagram = (() => {
  'use strict';

  const W = 152, CARD = 300, PAD = 26, HALF = 23, CARD_MAX = 560, TURN = 18, R = 8;
  const NS = 'http://www.w3.org/2000/svg';

  const KIND_COLOURS = {
    trigger: 'var(--sys-orange, #ff9500)', ai: '#af52de', decide: '#8e8e93', send: 'var(--accent)',
    save: '#30c759', show: 'var(--accent)', step: '#5e5ce6',
  };
  const LABELS = {
    internet: 'Internet', ai: 'AI', accounts: 'Accounts', mcp: 'MCP tools', notifications: 'Notifications',
    screenshots: 'Screenshots', files: 'Files', clipboard: 'Clipboard', shortcuts: 'Shortcuts', automation: 'Control other apps',
    shell: 'Full access', microphone: 'Microphone', camera: 'Camera', screen: 'Screen recording', calendar: 'Calendar',
    reminders: 'Reminders', contacts: 'Contacts', location: 'Location',
  };

  const have = { icons: new Map(Object.entries(/*PRELOAD*/{})), apps: new Map(), services: new Map() };
  const asked = new Set();
  let plans = [];
  const drafts = new Map();
  const wired = new WeakSet();
  let sheet = null;
  let settingsPlan = null;

  /* ---------- small helpers ---------- */

  function esc(text) {
    return String(text ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }
  function isObject(value) { return value !== null && typeof value === 'object' && !Array.isArray(value); }
  function valid(p) { return isObject(p) && Array.isArray(p.nodes) && p.nodes.length > 0 && Array.isArray(p.edges); }
  function drawable(p) { return isObject(p) && (p.draft === true || valid(p)); }
  function textOf(value) { return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : ''; }
  function strings(list) { return Array.isArray(list) ? list.filter((item) => typeof item === 'string') : []; }
  function label(kind) { return Object.prototype.hasOwnProperty.call(LABELS, kind) ? LABELS[kind] : kind; }
  function colour(kind) { return Object.prototype.hasOwnProperty.call(KIND_COLOURS, kind) ? KIND_COLOURS[kind] : KIND_COLOURS.step; }
  function labelWidth(text) { return Math.max(26, 6.5 * [...String(text)].length + 12); }
  function draftKey(piece, version) { return textOf(piece) + '\u0000' + textOf(version); }
  function pageIcons() { return typeof ICONS === 'object' && ICONS ? ICONS : {}; }
  function element(tag, cls, html) {
    const made = document.createElement(tag);
    if (cls) made.className = cls;
    if (html !== undefined) made.innerHTML = html;
    return made;
  }
  function button(cls, text, title) {
    const made = element('button', cls);
    made.type = 'button';
    made.textContent = text;
    if (title) made.title = title;
    return made;
  }
  function num(value) { return Math.round(value * 100) / 100; }

  function glyphBody(name) {
    const preloaded = pageIcons();
    if (Object.prototype.hasOwnProperty.call(preloaded, name) && typeof preloaded[name] === 'string') return preloaded[name];
    return have.icons.get(name) ?? null;
  }

  // A 24 by 24 stroke icon, or nothing while the glyph is missing.
  function glyph(name) {
    const body = glyphBody(name);
    if (body === null) return '';
    return '<svg class="plan-glyph" xmlns="' + NS + '" viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" '
      + 'stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' + body + '</svg>';
  }

  function picture(url) { return '<img class="plan-picture" alt="" src="' + esc(url) + '">'; }

  function stepsOf(p) {
    const seen = new Set();
    const steps = [];
    for (const node of p.nodes || []) {
      if (!isObject(node) || (typeof node.id !== 'string' && typeof node.id !== 'number')) continue;
      const id = String(node.id);
      if (seen.has(id)) continue;
      seen.add(id);
      steps.push(Object.assign({}, node, { id }));
    }
    return steps;
  }

  // Edges whose two ends are known and differ; the third item is the label.
  function edgesOf(p, ids) {
    const edges = [];
    const seen = new Set();
    for (const edge of Array.isArray(p.edges) ? p.edges : []) {
      if (!Array.isArray(edge) || edge.length < 2) continue;
      const from = String(edge[0]), to = String(edge[1]);
      if (!ids.has(from) || !ids.has(to) || from === to || seen.has(from + '\u0000' + to)) continue;
      seen.add(from + '\u0000' + to);
      const text = edge.length > 2 && edge[2] !== null && edge[2] !== undefined && edge[2] !== '' ? String(edge[2]) : null;
      edges.push({ from, to, label: text });
    }
    return edges;
  }

  function neededKinds(p) {
    const kinds = [];
    if (p.draft) kinds.push(...strings(p.needs));
    for (const step of stepsOf(p)) kinds.push(...strings(step.needs));
    return [...new Set(kinds)];
  }

  /* ---------- icons ---------- */

  function need(p) {
    if (!isObject(p)) return;
    const icons = [], apps = [], services = [];
    const wantIcon = (name) => {
      if (typeof name !== 'string' || glyphBody(name) !== null || asked.has('i:' + name)) return;
      asked.add('i:' + name);
      icons.push(name);
    };
    const wantApp = (id) => {
      if (typeof id !== 'string' || !id || have.apps.has(id) || asked.has('a:' + id)) return;
      asked.add('a:' + id);
      apps.push(id);
    };
    const wantService = (name) => {
      if (typeof name !== 'string' || !name || have.services.has(name) || asked.has('s:' + name)) return;
      asked.add('s:' + name);
      services.push(name);
    };
    for (const step of stepsOf(p)) {
      wantApp(step.app);
      wantIcon(typeof step.icon === 'string' ? step.icon : 'circle-dot');
      for (const use of Array.isArray(step.uses) ? step.uses : []) {
        if (!isObject(use)) continue;
        wantApp(use.app);
        wantService(use.service);
        wantIcon(typeof use.icon === 'string' ? use.icon : typeof use.service === 'string' ? 'plug' : 'circle-dot');
      }
    }
    if (icons.length || apps.length || services.length) post('planIcons', { icons, apps, services });
  }

  /* ---------- step content and measuring ---------- */

  function tile(step) {
    if (typeof step.app === 'string' && have.apps.get(step.app)) return '<div class="plan-tile app">' + picture(have.apps.get(step.app)) + '</div>';
    return '<div class="plan-tile" style="--tint: ' + colour(step.kind) + '">'
      + glyph(typeof step.icon === 'string' ? step.icon : 'circle-dot') + '</div>';
  }

  function words(step) {
    let html = '<div class="plan-words"><div class="plan-name">' + esc(step.name) + '</div>';
    if (step.detail !== undefined && step.detail !== null && step.detail !== '') html += '<div class="plan-detail">' + esc(step.detail) + '</div>';
    const needs = strings(step.needs).slice(0, 3);
    if (needs.length) html += '<div class="plan-chips">' + needs.map((kind) => '<span class="plan-chip">' + esc(label(kind)) + '</span>').join('') + '</div>';
    return html + '</div>';
  }

  function tray(step) {
    const uses = (Array.isArray(step.uses) ? step.uses : []).filter((use) => isObject(use) && use.name !== undefined && use.name !== null && use.name !== '');
    if (!uses.length) return '';
    const items = uses.map((use) => {
      let shown;
      if (typeof use.app === 'string' && have.apps.get(use.app)) shown = picture(have.apps.get(use.app));
      else if (typeof use.service === 'string' && have.services.get(use.service)) shown = picture(have.services.get(use.service));
      else shown = glyph(typeof use.icon === 'string' ? use.icon : typeof use.service === 'string' ? 'plug' : 'circle-dot');
      return '<div class="plan-use"><span class="plan-use-icon">' + shown + '</span><span class="plan-use-name">' + esc(use.name) + '</span></div>';
    });
    return '<div class="plan-link"></div><div class="plan-tray">' + items.join('') + '</div>';
  }

  function parts(step, dir) {
    if (dir === 'lr') return '<div class="plan-step lr">' + tile(step) + words(step) + tray(step) + '</div>';
    return '<div class="plan-step tb"><div class="plan-row">' + tile(step) + words(step) + '</div>' + tray(step) + '</div>';
  }

  let measurer = null;

  // Heights of the contents at the width, each raised to a whole pixel, + 2.
  function measure(contents, width) {
    if (!measurer || !measurer.isConnected) {
      measurer = element('div', 'plan-measure');
      measurer.setAttribute('aria-hidden', 'true');
      document.body.append(measurer);
    }
    measurer.innerHTML = contents.map((html) => '<div class="plan-measured" style="width: ' + width + 'px">' + html + '</div>').join('');
    const heights = [...measurer.children].map((box) => Math.ceil(box.getBoundingClientRect().height) + 2);
    measurer.innerHTML = '';
    return heights;
  }

  /* ---------- layout ---------- */

  function layout(p, dir) {
    const tb = dir === 'tb';
    const steps = stepsOf(p);
    const edges = edgesOf(p, new Set(steps.map((step) => step.id)));
    const contents = steps.map((step) => parts(step, dir));
    const heights = measure(contents, tb ? CARD : W);
    const labelled = edges.filter((edge) => edge.label !== null);
    const graph = new dagre.graphlib.Graph();
    if (tb) graph.setGraph({ rankdir: 'TB', nodesep: 28, ranksep: labelled.length ? 58 : 40, edgesep: 14, marginx: PAD, marginy: PAD });
    else {
      const widest = Math.max(0, ...labelled.map((edge) => labelWidth(edge.label)));
      graph.setGraph({ rankdir: 'LR', nodesep: 14, ranksep: Math.max(64, widest + 28), edgesep: 14, marginx: PAD, marginy: PAD });
    }
    graph.setDefaultEdgeLabel(() => ({}));
    steps.forEach((step, i) => graph.setNode(step.id, { width: tb ? CARD : W, height: tb ? heights[i] : 2 * heights[i] - 2 * HALF }));
    for (const edge of edges) graph.setEdge(edge.from, edge.to);
    dagre.layout(graph);

    const boxes = new Map();
    steps.forEach((step, i) => {
      const node = graph.node(step.id);
      const h = heights[i];
      // Top to bottom the node is the card; left to right it is centred on the tile, the words hanging below.
      const box = tb ? { x: node.x, y: node.y, left: node.x - CARD / 2, top: node.y - h / 2, width: CARD, height: h }
        : { x: node.x, y: node.y, left: node.x - W / 2, top: node.y - HALF, width: W, height: h };
      boxes.set(step.id, box);
    });
    const size = { width: graph.graph().width, height: graph.graph().height };
    const along = (box) => tb ? box.y : box.x;
    const cross = (box) => tb ? box.x : box.y;

    const forward = [], backward = [];
    for (const edge of edges) {
      const from = boxes.get(edge.from), to = boxes.get(edge.to);
      if (along(to) < along(from) - 1) backward.push(edge);
      else forward.push(edge);
    }

    // Spread the ends of forward edges along each step's edge.
    const room = tb ? 150 : 24, apart = tb ? 16 : 10;
    const offset = (i, n) => n < 2 ? 0 : (i - (n - 1) / 2) * Math.min(apart, room / (n - 1));
    for (const step of steps) {
      const leaving = forward.filter((edge) => edge.from === step.id).sort((a, b) => cross(boxes.get(a.to)) - cross(boxes.get(b.to)));
      leaving.forEach((edge, i) => { edge.out = offset(i, leaving.length); });
      const reaching = forward.filter((edge) => edge.to === step.id).sort((a, b) => cross(boxes.get(a.from)) - cross(boxes.get(b.from)));
      reaching.forEach((edge, i) => { edge.in = offset(i, reaching.length); });
    }
    for (const step of steps) {
      const leaving = forward.filter((edge) => edge.from === step.id);
      // To each side, the edge going farthest turns first, each next one 9 later.
      const home = cross(boxes.get(step.id));
      for (const side of [-1, 1]) {
        const going = leaving.filter((edge) => Math.sign(cross(boxes.get(edge.to)) + edge.in - home - edge.out) === side);
        going.sort((a, b) => Math.abs(cross(boxes.get(b.to)) - home) - Math.abs(cross(boxes.get(a.to)) - home));
        going.forEach((edge, i) => { edge.delay = 9 * i; });
      }
    }

    const lines = [];
    for (const edge of forward) {
      const from = boxes.get(edge.from), to = boxes.get(edge.to);
      let start, end, tip;
      if (tb) {
        start = { a: from.top + from.height, c: from.x + edge.out };
        tip = { a: to.top, c: to.x + edge.in };
        end = { a: to.top - 8, c: tip.c };
      } else {
        start = { a: from.x + HALF, c: from.y + edge.out };
        tip = { a: to.x - HALF, c: to.y + edge.in };
        end = { a: to.x - HALF - 8, c: tip.c };
      }
      const middle = (graph.edge(edge.from, edge.to).points || []).slice(1, -1).map((point) => ({ a: tb ? point.y : point.x, c: tb ? point.x : point.y }));
      const points = route(start, end, middle, edge.delay || 0);
      lines.push({ edge, back: false, points: points.map((point) => flip(point, tb)), tip: flip(tip, tb), label: edge.label });
    }

    // Loops back run outside everything, each on its own lane. A step with
    // another beside it (top to bottom) or under it (left to right) leaves and
    // is reached through the gap between ranks instead of crossing it.
    const all = [...boxes.values()];
    const bottom = (box) => box.top + box.height, right = (box) => box.left + box.width;
    const gap = graph.graph().ranksep / 2;
    const outer = Math.max(...all.map(tb ? right : bottom));
    backward.forEach((edge, k) => {
      const from = boxes.get(edge.from), to = boxes.get(edge.to);
      const lane = outer + 22 + 16 * k;
      let leave, reach, tip;
      if (tb) {
        const row = (box) => all.filter((other) => Math.abs(other.y - box.y) < 1);
        const crowded = (box) => all.some((other) => other !== box && other.left >= right(box) - 0.5 && other.top < box.y && bottom(other) > box.y);
        if (crowded(from)) {
          const below = Math.max(...row(from).map(bottom)) + gap;
          leave = [{ x: from.x, y: bottom(from) }, { x: from.x, y: below }];
        } else leave = [{ x: right(from), y: from.y }];
        if (crowded(to)) {
          const above = Math.min(...row(to).map((other) => other.top)) - gap;
          reach = [{ x: to.x, y: above }, { x: to.x, y: to.top - 8 }];
          tip = { x: to.x, y: to.top };
        } else {
          reach = [{ x: right(to) + 8, y: to.y }];
          tip = { x: right(to), y: to.y };
        }
        size.width = Math.max(size.width, lane + PAD + (edge.label !== null ? labelWidth(edge.label) / 2 : 0));
      } else {
        const crowded = (box) => all.some((other) => other !== box && other.left < box.x && right(other) > box.x && other.top >= bottom(box) - 0.5);
        if (crowded(from)) {
          const under = bottom(from) + 16;
          leave = [{ x: from.x, y: bottom(from) }, { x: from.x, y: under }, { x: from.left - gap, y: under }];
        } else leave = [{ x: from.x, y: bottom(from) }];
        if (crowded(to)) {
          const under = bottom(to) + 16;
          reach = [{ x: right(to) + gap, y: under }, { x: to.x, y: under }, { x: to.x, y: bottom(to) + 8 }];
        } else reach = [{ x: to.x, y: bottom(to) + 8 }];
        tip = { x: to.x, y: bottom(to) };
        size.height = Math.max(size.height, lane + PAD + (edge.label !== null ? 9 : 0));
      }
      const out = leave[leave.length - 1], back = reach[0];
      const onLane = tb ? [{ x: lane, y: out.y }, { x: lane, y: back.y }] : [{ x: out.x, y: lane }, { x: back.x, y: lane }];
      lines.push({ edge, back: true, points: [...leave, ...onLane, ...reach], tip, label: edge.label,
        labelAt: { x: (onLane[0].x + onLane[1].x) / 2, y: (onLane[0].y + onLane[1].y) / 2 } });
    });

    return { dir, steps, contents, boxes, lines, width: size.width, height: size.height };
  }

  function flip(point, tb) { return tb ? { x: point.c, y: point.a } : { x: point.a, y: point.c }; }

  // Right-angled route from start to end in along/cross terms, through the
  // lanes of dagre's points that line up with a neighbour.
  function route(start, end, middle, delay) {
    const lanes = [];
    middle.forEach((point, i) => {
      const inLine = (other) => other && Math.abs(other.c - point.c) < 0.5;
      if (!inLine(middle[i - 1]) && !inLine(middle[i + 1])) return;
      const last = lanes[lanes.length - 1];
      if (last && Math.abs(last.c - point.c) < 0.5 && inLine(middle[i - 1])) last.to = point.a;
      else lanes.push({ c: point.c, from: point.a, to: point.a });
    });
    // Lanes stay between the ends, with room to turn at either end.
    for (const lane of lanes) {
      lane.from = Math.max(lane.from, start.a + TURN);
      lane.to = Math.min(lane.to, end.a - TURN);
    }
    while (lanes.length && lanes[lanes.length - 1].to < lanes[lanes.length - 1].from) lanes.pop();
    if (lanes.some((lane) => lane.to < lane.from)) lanes.length = 0;
    const points = [{ a: start.a, c: start.c }];
    let here = { a: start.a, c: start.c };
    const goTo = (c, nextA, first) => {
      if (Math.abs(c - here.c) < 0.5) return;
      const gap = nextA - here.a;
      const turn = here.a + (first ? Math.min(TURN + delay, gap / 2) : gap / 2);
      points.push({ a: turn, c: here.c }, { a: turn, c });
      here = { a: turn, c };
    };
    lanes.forEach((lane, i) => {
      goTo(lane.c, lane.from, i === 0);
      points.push({ a: lane.to, c: lane.c });
      here = { a: lane.to, c: lane.c };
    });
    goTo(end.c, end.a, lanes.length === 0);
    points.push({ a: end.a, c: end.c });
    return points.filter((point, i) => i === 0 || Math.abs(point.a - points[i - 1].a) > 0.01 || Math.abs(point.c - points[i - 1].c) > 0.01);
  }

  // A path through the points with rounded corners of up to `radius`.
  function pathOf(points, radius) {
    points = points.filter((point, i) => {
      const before = points[i - 1], after = points[i + 1];
      if (!before || !after) return true;
      const turn = (point.x - before.x) * (after.y - point.y) - (point.y - before.y) * (after.x - point.x);
      return Math.abs(turn) > 0.01 && Math.hypot(point.x - before.x, point.y - before.y) > 0.01;
    });
    let d = 'M' + num(points[0].x) + ' ' + num(points[0].y);
    for (let i = 1; i < points.length - 1; i++) {
      const p0 = points[i - 1], p1 = points[i], p2 = points[i + 1];
      const l1 = Math.hypot(p1.x - p0.x, p1.y - p0.y), l2 = Math.hypot(p2.x - p1.x, p2.y - p1.y);
      const r = Math.min(radius, l1 / 2, l2 / 2);
      const d1 = { x: (p1.x - p0.x) / l1, y: (p1.y - p0.y) / l1 }, d2 = { x: (p2.x - p1.x) / l2, y: (p2.y - p1.y) / l2 };
      const sweep = d1.x * d2.y - d1.y * d2.x > 0 ? 1 : 0;
      d += ' L' + num(p1.x - d1.x * r) + ' ' + num(p1.y - d1.y * r) + ' A' + num(r) + ' ' + num(r) + ' 0 0 ' + sweep + ' '
        + num(p1.x + d2.x * r) + ' ' + num(p1.y + d2.y * r);
    }
    const last = points[points.length - 1];
    return d + ' L' + num(last.x) + ' ' + num(last.y);
  }

  // The middle of the longest straight run along the direction.
  function labelPoint(line, tb) {
    let best = null, length = -1;
    for (let i = 1; i < line.points.length; i++) {
      const a = line.points[i - 1], b = line.points[i];
      const run = tb ? (a.x === b.x ? Math.abs(b.y - a.y) : -1) : (a.y === b.y ? Math.abs(b.x - a.x) : -1);
      if (run > length) {
        length = run;
        best = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      }
    }
    return best || line.points[0];
  }

  function svgOf(l, scale) {
    const tb = l.dir === 'tb';
    let lines = '', labels = '', steps = '', ends = '';
    for (const line of l.lines) {
      lines += '<path class="plan-line' + (line.back ? ' plan-back' : '') + '" data-from="' + esc(line.edge.from) + '" data-to="' + esc(line.edge.to)
        + '" d="' + pathOf(line.points, line.back ? 10 : R) + '"/>';
      const first = line.points[0], last = line.points[line.points.length - 1];
      ends += '<circle class="plan-dot" cx="' + num(first.x) + '" cy="' + num(first.y) + '" r="3.5"/>';
      const dx = Math.sign(line.tip.x - last.x), dy = Math.sign(line.tip.y - last.y);
      const base = { x: line.tip.x - dx * 8, y: line.tip.y - dy * 8 };
      ends += '<path class="plan-arrow" d="M' + num(line.tip.x) + ' ' + num(line.tip.y) + ' L' + num(base.x - dy * 5) + ' ' + num(base.y + dx * 5)
        + ' L' + num(base.x + dy * 5) + ' ' + num(base.y - dx * 5) + ' Z"/>';
      if (line.label !== null) {
        const at = line.labelAt || labelPoint(line, tb);
        const width = labelWidth(line.label);
        labels += '<g class="plan-label' + (line.back ? ' plan-back' : '') + '"><rect x="' + num(at.x - width / 2) + '" y="' + num(at.y - 9) + '" width="' + num(width)
          + '" height="18" rx="9"/><text x="' + num(at.x) + '" y="' + num(at.y + 4) + '" text-anchor="middle">' + esc(line.label) + '</text></g>';
      }
    }
    l.steps.forEach((step, i) => {
      const box = l.boxes.get(step.id);
      steps += '<foreignObject class="plan-node" data-id="' + esc(step.id) + '" x="' + num(box.left) + '" y="' + num(box.top) + '" width="' + num(box.width)
        + '" height="' + num(box.height) + '">' + l.contents[i] + '</foreignObject>';
    });
    return '<svg class="plan-svg ' + l.dir + '" xmlns="' + NS + '" width="' + num(l.width * scale) + '" height="' + num(l.height * scale)
      + '" viewBox="0 0 ' + num(l.width) + ' ' + num(l.height) + '">' + '<g class="plan-lines">' + lines + '</g><g class="plan-labels">' + labels + '</g>'
      + steps + '<g class="plan-ends">' + ends + '</g></svg>';
  }

  function pick(p, width, height, max) {
    const lr = layout(p, 'lr'), tb = layout(p, 'tb');
    const scaleOf = (l) => Math.min(max, width / l.width, height / l.height);
    return scaleOf(tb) > scaleOf(lr) * 1.05 ? { layout: tb, scale: scaleOf(tb) } : { layout: lr, scale: scaleOf(lr) };
  }

  /* ---------- drawing ---------- */

  function draftPicture(p) { return drafts.get(draftKey(p.piece, p.version)); }

  // A draft's picture, a note while it is on its way, or nothing.
  function drawDraft(el, p, inSheet) {
    const got = draftPicture(p);
    if (!got) {
      el.innerHTML = '<div class="plan-note">Drawing the draft…</div>';
      return null;
    }
    if (typeof got.image !== 'string' || !(got.width > 0) || !(got.height > 0)) {
      el.innerHTML = '<div class="plan-note">The draft isn’t there anymore.</div>';
      return null;
    }
    const scale = inSheet ? 1 : Math.min(1, ((el.clientWidth || 600) - 24) / got.width, CARD_MAX / got.height);
    el.innerHTML = '<img class="plan-draft-picture" alt="" src="' + esc(got.image) + '" width="' + num(got.width * scale) + '" height="'
      + num(got.height * scale) + '">';
    return { width: got.width, height: got.height };
  }

  function drawCard(el, p) {
    if (p.draft) return drawDraft(el, p, false);
    el.innerHTML = '';
    const width = el.clientWidth || 600;
    const tall = el.clientHeight > 200;
    const chosen = tall ? pick(p, width - 80, el.clientHeight - 80, 1) : pick(p, width - 24, CARD_MAX, 1);
    const scale = Math.max(0.4, chosen.scale);
    el.innerHTML = svgOf(chosen.layout, scale);
    return { scale };
  }

  function redraw(entry) {
    try {
      if (entry.redraw) entry.redraw();
      else {
        const drawn = drawCard(entry.el, entry.plan);
        if (drawn && drawn.scale) entry.scale = drawn.scale;
      }
    } catch (error) {
      // A card that cannot be drawn again keeps what it shows.
    }
  }

  function redrawAll(which) {
    plans = plans.filter((entry) => entry.el.isConnected);
    for (const entry of plans) if (!which || which(entry)) redraw(entry);
  }

  /* ---------- cards ---------- */

  function cardHTML(p, access) {
    let html = '<div class="plan-card' + (p.draft ? ' draft' : '') + '" data-plan="' + esc(JSON.stringify(p)) + '" data-access="'
      + esc(JSON.stringify(access)) + '"><div class="plan-title">' + esc(typeof p.title === 'string' && p.title ? p.title : 'The plan') + '</div>'
      + '<div class="plan-canvas"></div><div class="plan-bar"><div class="plan-needs"></div>';
    if (p.draft) html += '<span class="plan-chip draft-chip">Draft</span>';
    html += '<button type="button" class="m-button raised plan-open">Open large</button>';
    if (p.agreed === true) html += '<span class="plan-agreed">' + glyph('check') + '<span>Building it</span></span>';
    else html += '<button type="button" class="m-button raised plan-change">Change something</button>'
      + '<button type="button" class="m-button primary plan-build">Build it</button>';
    return html + '</div></div>';
  }

  function accessItem(item) {
    const made = { kind: item.kind };
    if (typeof item.folder === 'string' && item.folder) made.folder = item.folder;
    if (typeof item.piece === 'string' && item.piece) made.piece = item.piece;
    return made;
  }

  function wire(card) {
    if (wired.has(card)) return;
    wired.add(card);
    let p, access;
    try {
      p = JSON.parse(card.dataset.plan);
      access = JSON.parse(card.dataset.access || '[]');
    } catch (error) {
      return;
    }
    if (!drawable(p)) return;
    if (!Array.isArray(access)) access = [];
    access = access.filter((item) => isObject(item) && typeof item.kind === 'string');
    const needed = neededKinds(p);
    const shown = [...new Set([...needed, ...access.map((item) => item.kind)])];
    const needs = card.querySelector('.plan-needs');
    if (needs) needs.textContent = shown.length ? 'Once built, it can use: ' + shown.map(label).join(', ') : '';
    if (p.draft) {
      const key = 'd:' + draftKey(p.piece, p.version);
      if (!drafts.has(draftKey(p.piece, p.version)) && !asked.has(key)) {
        asked.add(key);
        post('planDraft', { piece: textOf(p.piece), version: textOf(p.version) });
      }
    } else need(p);
    const canvas = card.querySelector('.plan-canvas');
    if (canvas) {
      const entry = { el: canvas, plan: p, scale: 1 };
      plans.push(entry);
      redraw(entry);
      canvas.addEventListener('click', () => open(p));
    }
    const openButton = card.querySelector('.plan-open');
    if (openButton) openButton.addEventListener('click', () => open(p));
    if (p.agreed === true) return;
    const build = card.querySelector('.plan-build');
    if (build) build.addEventListener('click', () => {
      const items = access.filter((item) => item.kind !== 'shell').map(accessItem);
      for (const kind of needed)
        if (kind !== 'shell' && !items.some((item) => item.kind === kind)) items.push({ kind });
      const fields = { allow: true, kinds: [...new Set(items.map((item) => item.kind))], items, answer: 'Build it' };
      if (p.draft) {
        fields.draft = textOf(p.piece);
        fields.draftVersion = textOf(p.version);
      }
      post('access', fields);
    });
    const change = card.querySelector('.plan-change');
    if (change) change.addEventListener('click', () => {
      const field = document.getElementById('input');
      if (!field) return;
      field.placeholder = p.draft ? 'What would you change in the draft?' : 'What would you change in the plan?';
      field.focus();
    });
  }

  // Only the newest plan card of the log, while its message is the last one, offers to build.
  function applyRule() {
    const log = document.getElementById('log');
    const cards = log ? [...log.querySelectorAll('.plan-card')] : [];
    const newest = cards[cards.length - 1];
    let message = newest;
    while (message && message.parentElement !== log) message = message.parentElement;
    const live = !!message && message === log.lastElementChild;
    for (const card of document.querySelectorAll('.plan-card'))
      for (const shown of card.querySelectorAll('.plan-change, .plan-build')) {
        const hide = !(live && card === newest);
        if (shown.hidden !== hide) shown.hidden = hide;
      }
  }

  function watch() {
    for (const card of document.querySelectorAll('.plan-card')) wire(card);
    applyRule();
  }
  new MutationObserver(watch).observe(document.documentElement, { childList: true, subtree: true });

  /* ---------- the sheet ---------- */

  function closeSheet() {
    if (!sheet) return;
    sheet.close();
  }

  function open(p) {
    if (!drawable(p)) return;
    closeSheet();
    if (!p.draft) need(p);
    const steps = stepsOf(p).length;
    const back = element('div', 'plan-sheet-back');
    const panel = element('div', 'plan-sheet');
    const head = element('div', 'plan-sheet-head');
    const titles = element('div', 'plan-sheet-titles');
    const title = element('div', 'plan-sheet-title');
    title.textContent = typeof p.title === 'string' && p.title ? p.title : 'The plan';
    const sub = element('div', 'plan-sheet-sub');
    sub.textContent = p.draft ? 'Draft · how it will look, nothing is built yet' : (p.kind === 'automation' ? 'Automation' : 'App') + ' · ' + steps + ' steps';
    titles.append(title, sub);
    const tools = element('div', 'plan-tools');
    const fitButton = button('m-button plan-fit', 'Fit', 'Fit');
    const out = button('m-button plan-out', '−', 'Zoom out');
    const zoomLabel = element('span', 'plan-zoom');
    const into = button('m-button plan-in', '+', 'Zoom in');
    const copy = button('m-button raised plan-copy', 'Copy image');
    const save = button('m-button raised plan-save', 'Save image…');
    const close = button('m-icon-button plan-close', '', 'Close');
    close.innerHTML = glyph('x') || '×';
    copy.hidden = save.hidden = !!p.draft;
    tools.append(fitButton, out, zoomLabel, into, copy, save, close);
    head.append(titles, tools);
    const canvas = element('div', 'plan-sheet-canvas');
    const stage = element('div', 'plan-stage');
    canvas.append(stage);
    panel.append(head, canvas);
    back.append(panel);
    document.body.append(back);

    const state = { zoom: 1, x: 0, y: 0, width: 1, height: 1 };
    const apply = () => {
      stage.style.transform = 'translate(' + state.x + 'px, ' + state.y + 'px) scale(' + state.zoom + ')';
      canvas.style.backgroundSize = 14 * state.zoom + 'px ' + 14 * state.zoom + 'px';
      canvas.style.backgroundPosition = state.x + 'px ' + state.y + 'px';
      zoomLabel.textContent = Math.round(state.zoom * 100) + '%';
    };
    const fit = () => {
      const w = canvas.clientWidth, h = canvas.clientHeight;
      state.zoom = Math.max(0.25, Math.min(1.4, (w - 80) / state.width, (h - 80) / state.height));
      state.x = (w - state.width * state.zoom) / 2;
      state.y = (h - state.height * state.zoom) / 2;
      apply();
    };
    const zoomAt = (factor, px, py) => {
      if (px === undefined) {
        px = canvas.clientWidth / 2;
        py = canvas.clientHeight / 2;
      }
      const zoom = Math.max(0.25, Math.min(4, state.zoom * factor));
      state.x = px - (px - state.x) * zoom / state.zoom;
      state.y = py - (py - state.y) * zoom / state.zoom;
      state.zoom = zoom;
      apply();
    };
    const draw = () => {
      if (p.draft) {
        const size = drawDraft(stage, p, true);
        state.width = size ? size.width : Math.max(1, stage.scrollWidth);
        state.height = size ? size.height : Math.max(1, stage.scrollHeight);
        return;
      }
      const chosen = pick(p, canvas.clientWidth - 80, canvas.clientHeight - 80, 1.4);
      stage.innerHTML = svgOf(chosen.layout, 1);
      state.width = chosen.layout.width;
      state.height = chosen.layout.height;
    };
    draw();
    fit();

    const timers = {};
    const onKey = (event) => {
      const command = event.ctrlKey || event.metaKey;
      if (event.key === 'Escape') sheet.close();
      else if (command && (event.key === '=' || event.key === '+')) zoomAt(1.25);
      else if (command && event.key === '-') zoomAt(0.8);
      else if (command && event.key === '0') fit();
      else return;
      event.preventDefault();
      event.stopPropagation();
    };
    const onResize = () => fit();
    document.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onResize);

    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const bounds = canvas.getBoundingClientRect();
      const px = event.clientX - bounds.left, py = event.clientY - bounds.top;
      // A touchpad pinch arrives as a wheel with the control key.
      if (event.ctrlKey) zoomAt(Math.exp(-event.deltaY * 0.01), px, py);
      else if (event.metaKey) zoomAt(Math.exp(-event.deltaY * 0.002), px, py);
      else {
        state.x -= event.deltaX;
        state.y -= event.deltaY;
        apply();
      }
    }, { passive: false });
    let drag = null;
    canvas.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      drag = { x: event.clientX - state.x, y: event.clientY - state.y, id: event.pointerId };
      canvas.setPointerCapture(event.pointerId);
      canvas.classList.add('dragging');
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!drag || event.pointerId !== drag.id) return;
      state.x = event.clientX - drag.x;
      state.y = event.clientY - drag.y;
      apply();
    });
    const endDrag = () => {
      drag = null;
      canvas.classList.remove('dragging');
    };
    canvas.addEventListener('pointerup', endDrag);
    canvas.addEventListener('pointercancel', endDrag);
    canvas.addEventListener('dblclick', fit);
    back.addEventListener('click', (event) => { if (event.target === back) sheet.close(); });
    fitButton.addEventListener('click', fit);
    out.addEventListener('click', () => zoomAt(0.8));
    into.addEventListener('click', () => zoomAt(1.25));
    copy.addEventListener('click', () => capture(p, 'copy'));
    save.addEventListener('click', () => capture(p, 'save'));
    close.addEventListener('click', () => sheet.close());

    const entry = { el: stage, plan: p, scale: 'sheet', redraw: draw };
    plans.push(entry);
    sheet = {
      plan: p,
      element: back,
      state,
      fit,
      zoomAt,
      relabel(how) {
        const target = how === 'save' ? save : copy;
        target.textContent = how === 'save' ? 'Saved' : 'Copied';
        clearTimeout(timers[how]);
        timers[how] = setTimeout(() => { target.textContent = how === 'save' ? 'Save image…' : 'Copy image'; }, 1600);
      },
      close() {
        document.removeEventListener('keydown', onKey, true);
        window.removeEventListener('resize', onResize);
        back.remove();
        plans = plans.filter((other) => other !== entry);
        if (sheet && sheet.element === back) sheet = null;
      },
    };
  }

  /* ---------- the picture to share ---------- */

  function capture(p, how) {
    const chosen = pick(p, 952, 1080, 2.2);
    const title = typeof p.title === 'string' && p.title ? p.title : '';
    const html = '<div class="plan-shot"><div class="plan-shot-head"><b>' + esc(title || 'The plan') + '</b><span>' + stepsOf(p).length
      + ' steps</span></div><div class="plan-shot-body">' + svgOf(chosen.layout, chosen.scale) + '</div><div class="plan-shot-foot">Made with <b>'
      + esc('{{brand}}') + '</b></div></div>';
    post('planCapture', { how, title: title || 'Plan', html });
  }

  /* ---------- what the host calls ---------- */

  return {
    take(text) {
      const taken = [];
      const result = String(text ?? '').replace(/```(plan|draft)[ \t]*\r?\n([\s\S]*?)```/g, (whole, kind, body) => {
        let value;
        try {
          value = JSON.parse(body);
        } catch (error) {
          return whole;
        }
        if (kind === 'draft') {
          if (!isObject(value)) return whole;
          value = Object.assign({}, value, { draft: true, nodes: [], edges: [] });
        } else if (!valid(value)) return whole;
        taken.push(value);
        return '\n\nPLANDIAGRAM' + (taken.length - 1) + '\n\n';
      });
      return taken.length ? { text: result, taken } : undefined;
    },

    hold(taken, question) {
      if (question && Array.isArray(question.access)) {
        taken.access = question.access.filter((item) => isObject(item) && item.kind !== 'shell');
        return undefined;
      }
      return question;
    },

    put(html, taken) {
      const access = Array.isArray(taken.access) ? taken.access : [];
      return String(html ?? '').replace(/<p>PLANDIAGRAM(\d+)<\/p>/g, (whole, index) => {
        const p = taken[Number(index)];
        return drawable(p) ? cardHTML(p, access) : whole;
      });
    },

    settings(plan) {
      const flow = document.getElementById('s-flow');
      let row = document.getElementById('s-plan');
      if (!valid(plan)) {
        if (row) row.hidden = true;
        return;
      }
      settingsPlan = plan;
      if (flow) flow.hidden = true;
      if (!row) {
        row = element('div', 's-plan');
        row.id = 's-plan';
        const see = button('m-button raised plan-see', 'See diagram');
        see.addEventListener('click', () => open(settingsPlan));
        row.append(see);
        if (flow) flow.after(row);
        else document.body.append(row);
      }
      row.hidden = false;
      need(plan);
    },

    icons(got) {
      if (!isObject(got)) return;
      for (const [name, svg] of Object.entries(isObject(got.icons) ? got.icons : {}))
        if (typeof svg === 'string') have.icons.set(name, svg);
      for (const [id, url] of Object.entries(isObject(got.apps) ? got.apps : {}))
        have.apps.set(id, typeof url === 'string' ? url : null);
      for (const [name, url] of Object.entries(isObject(got.services) ? got.services : {})) {
        if (typeof url === 'string') have.services.set(name, url);
        else asked.delete('s:' + name);
      }
      redrawAll();
    },

    captured(got) {
      if (sheet && isObject(got) && (got.how === 'copy' || got.how === 'save')) sheet.relabel(got.how);
    },

    draft(got) {
      if (!isObject(got)) return;
      const key = draftKey(got.piece, got.version);
      drafts.set(key, got);
      redrawAll((entry) => entry.plan.draft === true && draftKey(entry.plan.piece, entry.plan.version) === key);
      if (sheet && sheet.plan.draft) sheet.fit();
    },

    open,
  };
})();
