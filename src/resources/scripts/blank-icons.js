// Icons still pointing at a file ("icon:" and the target) and the pictures
// of the page that do not come from data addresses, at most 200 entries.
const entries = new Set();
for (const el of document.querySelectorAll(".m-icon, [style*='--icon']")) {
  const value = getComputedStyle(el).getPropertyValue("--icon").replace(/\\/g, "");
  const match = value.match(/url\(\s*(['"]?)(.*?)\1\s*\)/);
  if (match && !match[2].startsWith("data:")) entries.add("icon:" + match[2]);
}
for (const image of document.images) {
  if (image.getAttribute("src") && !image.src.startsWith("data:")) entries.add(image.src);
}
return [...entries].slice(0, 200);
