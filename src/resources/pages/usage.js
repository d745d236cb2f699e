// Every text that comes from the state is set as textContent, never as markup.

function post(action, args) {
  window.webkit.messageHandlers.usage.postMessage(Object.assign({ action }, args || {}));
}

function $(id) { return document.getElementById(id); }

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function num(n, options) { return Number(n).toLocaleString(undefined, options); }
function fmt(n) { return n < 10 ? num(Math.round(n * 10) / 10) : num(Math.round(n)); }
function list(value) { return Array.isArray(value) ? value : []; }

function meterRow(name, credits, most) {
  const row = el('div', 'row plain');
  row.append(el('div', 'label', name));
  const trail = el('div', 'trail');
  const meter = el('div', 'meter small');
  const bar = el('div');
  bar.style.width = Math.round(credits / most * 100) + '%';
  meter.append(bar);
  trail.append(meter, el('span', 'state', fmt(credits) + ' credits'));
  row.append(trail);
  return row;
}

function planRow(plan, month) {
  const row = el('div', 'row plain');
  const label = el('div', 'label');
  label.append(el('div', 't', num(plan.credits) + ' credits a month'), el('div', 'sub gives', month(plan.credits)));
  const trail = el('div', 'trail');
  const button = el('button', 'm-button raised', 'Subscribe…');
  button.type = 'button';
  button.addEventListener('click', () => post('subscribe', { id: plan.id }));
  trail.append(el('span', 'price', '$' + num(plan.price) + '/month'), button);
  row.append(label, trail);
  return row;
}

function render(s) {
  const c = s.credits || { loading: true };
  const loading = !!c.loading;
  const balance = typeof c.balance === 'number' ? c.balance : 0;
  const spent = typeof c.spent === 'number' ? c.spent : 0;
  const had = balance + spent;
  const t = s.typical || { app: 7, change: 2, aiUse: 0.1 };
  const count = (n, per) => Math.max(1, Math.floor(n / per));
  const worth = (n) => 'about ' + num(count(n, t.app)) + ' new apps or ' + num(count(n, t.change)) + ' changes';
  const month = (n) => 'About ' + num(count(n, t.change)) + ' changes or ' + num(count(n, t.aiUse)) + ' AI uses in your apps';

  const pct = had > 0 ? Math.min(100, Math.round(spent / had * 100)) : 0;
  const first = new Date();
  first.setDate(1);
  $('since').textContent = 'Since ' + first.toLocaleDateString(undefined, { month: 'long', day: 'numeric' });
  $('bar').style.width = (loading ? 0 : pct) + '%';
  $('meter').classList.toggle('high', pct >= 90);
  $('pct').classList.toggle('high', pct >= 90);
  $('pct').textContent = loading ? '' : pct + '% used';
  $('left').textContent = loading ? '…'
    : balance < 10 ? num(Math.floor(balance * 10) / 10, { maximumFractionDigits: 1 }) : num(Math.floor(balance));

  const pace = s.pace;
  let heads = null;
  if (!loading) {
    if (balance <= 0) {
      heads = 'You have no credits left. Your apps’ AI and building stop until you add more.';
    } else if (pace && pace.short) {
      heads = 'Heads up: at this pace your credits run out around ' + pace.runsOut + ', before '
        + (pace.renews ? 'your plan renews on ' : 'the month ends on ') + pace.until + '.';
      if (pace.suggest) heads += ' The ' + num(pace.suggest.credits) + ' credits plan covers a month like this one.';
    }
  }

  const rows = list(s.spend).filter((row) => typeof row.credits === 'number' && row.credits >= 0.05);
  $('spendSection').hidden = rows.length === 0;
  $('paceText').textContent = pace && pace.perDay > 0
    ? 'This month: about ' + fmt(pace.perDay) + ' credits a day.' + (pace.enough && !pace.short ? ' At this pace they last until more come.' : '')
    : '';
  const most = Math.max(1, ...rows.map((row) => row.credits));
  $('spend').replaceChildren(...rows.map((row) => meterRow(row.name, row.credits, most)));

  if (s.unreachable === true) heads = 'Can’t reach {{brand}} right now. Your credits are safe: this shows them once it’s back.';
  $('heads').hidden = !heads;
  $('heads').textContent = heads || '';

  const sub = s.subscription;
  $('planSection').hidden = !sub;
  if (sub) {
    $('planName').textContent = '{{brand}} Pro · ' + (sub.credits ? num(sub.credits) + ' credits a month' : 'monthly');
    $('planSub').textContent = sub.status === 'past_due' ? 'The last payment didn’t go through: check your card.'
      : sub.renews ? 'Renews on ' + sub.renews : '';
    $('manage').hidden = sub.manage === false;
  }
  const plans = list(s.plans);
  $('plansSection').hidden = !!sub || plans.length === 0;

  $('typical').textContent = 'It depends on how complex each one is: a new app takes about ' + fmt(t.app)
    + ' credits, a change about ' + fmt(t.change) + ', and each time an app uses AI, about ' + fmt(t.aiUse) + '.';

  const u = s.topUp;
  $('topUpSection').hidden = !u;
  if (u) {
    $('topUpWhy').textContent = sub ? 'Top up whenever you like, so nothing stops you.'
      : 'Perfect for building and changing apps and automations that don’t use AI.';
    $('topUpGives').textContent = 'From $' + num(u.least) + ': ' + num(u.leastGives) + ' credits, ' + worth(u.leastGives);
    $('topUpGets').replaceChildren(el('li', '', 'Pay what you want: each $10 gives ' + num(u.per10) + ' credits.'),
      el('li', '', 'They don’t expire: what’s left carries over to next month.'));
  }

  $('plans').replaceChildren(...plans.map((plan) => planRow(plan, month)));
}

$('manage').addEventListener('click', () => post('manage'));
$('topUp').addEventListener('click', () => post('topUp'));
post('loaded');
