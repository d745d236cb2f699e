// The page's visible surface {x, y, width, height, radius} in page
// coordinates: the element marked data-zelk-surface, else the largest painted
// element of at least 60 × 40; null when the body or the document is painted.
const painted = (el) => {
  const style = getComputedStyle(el);
  const backdrop = style.backdropFilter || style.webkitBackdropFilter || "none";
  return alpha(style.backgroundColor) > 0.05 || style.backgroundImage !== "none" || backdrop !== "none";
};
const boxOf = (el) => {
  const box = el.getBoundingClientRect();
  return { x: box.x, y: box.y, width: box.width, height: box.height,
    radius: parseFloat(getComputedStyle(el).borderTopLeftRadius) || 0 };
};
const marked = document.querySelector("[data-zelk-surface]");
if (marked) return boxOf(marked);
if (!document.body || painted(document.body) || painted(document.documentElement)) return null;
let best = null;
let bestArea = 0;
for (const el of document.body.querySelectorAll("*")) {
  const box = el.getBoundingClientRect();
  if (box.width < 60 || box.height < 40 || !painted(el)) continue;
  const area = box.width * box.height;
  if (area > bestArea) {
    best = el;
    bestArea = area;
  }
}
return best ? boxOf(best) : null;
