// Writes the icon resource from the lucide-static package:
//   node IconResource.mjs <lucide-static folder> <output file>
// {"version", "license", "icons": name → the elements inside <svg>, each with
// its attributes in the package's order, "tags": name → search words,
// "aliases": an older name the package still ships as a file → its icon}.
import { readFileSync, readdirSync, existsSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [folder, output] = process.argv.slice(2);
const read = (name) => readFileSync(join(folder, name), 'utf8');
const escape = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function element([name, attributes, children]) {
  const pairs = Object.entries(attributes || {}).map(([key, value]) => ` ${key}="${escape(value)}"`).join('');
  if (!children || children.length === 0) return `<${name}${pairs}/>`;
  return `<${name}${pairs}>${children.map(element).join('')}</${name}>`;
}

const nodes = JSON.parse(read('icon-nodes.json'));
const tags = JSON.parse(read('tags.json'));
const icons = {};
for (const name of Object.keys(nodes).sort()) icons[name] = nodes[name].map(element).join('');
const words = {};
for (const name of Object.keys(icons)) {
  if (Array.isArray(tags[name])) words[name] = tags[name].map(String);
}
// An older name is a file of icons/ that is no icon of its own and draws
// what one icon's file draws.
const drawing = (file) => {
  const text = read(join('icons', file));
  return text.slice(text.indexOf('>', text.indexOf('<svg')) + 1, text.lastIndexOf('</svg>')).trim();
};
const byDrawing = new Map();
for (const name of Object.keys(icons)) {
  if (existsSync(join(folder, 'icons', `${name}.svg`))) byDrawing.set(drawing(`${name}.svg`), name);
}
const aliases = {};
for (const file of readdirSync(join(folder, 'icons')).sort()) {
  const name = file.replace(/\.svg$/, '');
  if (!file.endsWith('.svg') || name in icons) continue;
  const icon = byDrawing.get(drawing(file));
  if (icon) aliases[name] = icon;
}
const resource = {
  version: JSON.parse(read('package.json')).version,
  license: read('LICENSE'),
  icons,
  tags: words,
  aliases,
};
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, JSON.stringify(resource));
