// Writes the icon resource from the lucide-static package:
//   node IconResource.mjs <lucide-static folder> <output file>
// {"version", "license", "icons": name → the elements inside <svg>, each with
// its attributes in the package's order, "tags": name → search words}.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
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
const resource = {
  version: JSON.parse(read('package.json')).version,
  license: read('LICENSE'),
  icons,
  tags: words,
};
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, JSON.stringify(resource));
