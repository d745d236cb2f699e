// The page's design findings: colours, sizes and radii that no design token
// gives, gradients, emoji, a body background smaller than the window, and
// the SVGs with their path data. Answers {warnings, svgs}.
const colors = new Set(["rgba(0, 0, 0, 0)", "transparent"]);
const sizes = new Set([11, 12, 13, 14, 16]);
const radii = new Set([0, 4, 6, 8, 12, 14, 18]);
const root = document.documentElement;
const body = document.body;
if (!body) return { warnings: [], svgs: [] };

const probe = document.createElement("div");
probe.style.display = "none";
body.appendChild(probe);
const rootStyle = getComputedStyle(root);
for (let i = 0; i < rootStyle.length; i++) {
  const name = rootStyle[i];
  if (!name.startsWith("--")) continue;
  probe.style.color = `var(${name})`;
  probe.style.fontSize = `var(${name})`;
  probe.style.borderRadius = `var(${name})`;
  const style = getComputedStyle(probe);
  colors.add(style.color);
  const fontSize = parseFloat(style.fontSize);
  if (name.includes("font-size") && fontSize) sizes.add(Math.round(fontSize));
  const radius = parseFloat(style.borderTopLeftRadius);
  if (name.includes("radius") && !Number.isNaN(radius)) radii.add(Math.round(radius));
  probe.removeAttribute("style");
  probe.style.display = "none";
}
probe.remove();

const label = (el) => {
  let text = el.tagName.toLowerCase();
  if (el.id) text += "#" + el.id;
  if (typeof el.className === "string" && el.className.trim())
    text += "." + el.className.trim().split(/\s+/).slice(0, 2).join(".");
  return text;
};
const contentSelector = "[data-content], .title, .text, .dot, .swatch, .edit, input, textarea, img";
const findings = new Map();
const find = (kind, what, el) => {
  const key = kind + ": " + what;
  if (!findings.has(key)) findings.set(key, new Set());
  findings.get(key).add(label(el));
};
const emoji = /\p{Extended_Pictographic}/u;

for (const el of body.querySelectorAll("*")) {
  const box = el.getBoundingClientRect();
  if (!box.width || !box.height) continue;
  if (el.tagName.toLowerCase() !== "svg" && el.closest("svg")) continue;
  const style = getComputedStyle(el);
  if (style.visibility === "hidden" || style.display === "none") continue;
  const content = !!el.closest(contentSelector);
  const directText = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.nodeValue).join("");
  const text = directText.trim() !== "";
  if (!content) {
    if (text && !colors.has(style.color)) find("color not from a token", style.color, el);
    if (!colors.has(style.backgroundColor)) find("background not from a token", style.backgroundColor, el);
    if (parseFloat(style.borderTopWidth) > 0 && !colors.has(style.borderTopColor))
      find("border color not from a token", style.borderTopColor, el);
    if (style.backgroundImage.includes("gradient")) find("gradient (the Zelk look has none)", "background-image", el);
  }
  if (text && !content && !sizes.has(Math.round(parseFloat(style.fontSize))))
    find("font size outside the scale (11/12/13/13.5/14/16, or a design.css size)", style.fontSize, el);
  const radius = parseFloat(style.borderTopLeftRadius);
  if (radius && !radii.has(Math.round(radius)) && radius < Math.min(box.width, box.height) / 2 - 0.5)
    find("radius outside the scale (4/6/8/12/14/18, or a design.css radius)", style.borderTopLeftRadius, el);
  if (text && !content && emoji.test(directText)) find("emoji used as an icon (use .support/icons)", "emoji", el);
}

const rootComputed = getComputedStyle(root);
const bodyComputed = getComputedStyle(body);
const bodyBox = body.getBoundingClientRect();
if (alpha(rootComputed.backgroundColor) < 0.05 && rootComputed.backgroundImage === "none"
  && alpha(bodyComputed.backgroundColor) >= 0.05
  && (bodyBox.left > 1 || bodyBox.top > 1 || bodyBox.width < innerWidth - 2 || bodyBox.height < innerHeight - 2)) {
  const key = "body has a background (" + bodyComputed.backgroundColor + ") but is smaller than the window: CSS paints a body background on the whole window, margins included, so the space around your card is not transparent. Put the background on an inner element (a wrapper card) and leave html and body transparent";
  findings.set(key, new Set(["body"]));
}

const svgs = [];
for (const svg of document.querySelectorAll("svg")) {
  if (!svg.getBoundingClientRect().width) continue;
  const parent = svg.parentElement;
  svgs.push({
    el: (parent ? label(parent) + " > " : "") + "svg",
    d: [...svg.querySelectorAll("[d]")].map((node) => node.getAttribute("d")),
  });
}

const warnings = [];
for (const [finding, labels] of findings) {
  const list = [...labels];
  warnings.push(finding + " (" + list.slice(0, 3).join(", ") + (list.length > 3 ? ", …" : "") + ")");
}
return { warnings, svgs };
