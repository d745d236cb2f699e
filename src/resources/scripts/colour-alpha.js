// A computed colour's alpha, 0 to 1; "transparent" and none are 0.
const alpha = (color) => {
  if (!color || color === "transparent") return 0;
  const slash = color.match(/\/\s*([\d.]+%?)\s*\)$/);
  if (slash) return slash[1].endsWith("%") ? parseFloat(slash[1]) / 100 : parseFloat(slash[1]);
  const rgba = color.match(/^rgba\(([^)]*)\)$/);
  if (rgba) {
    const parts = rgba[1].split(",");
    if (parts.length === 4) return parseFloat(parts[3]);
  }
  return 1;
};
