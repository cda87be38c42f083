// The front end's map as a lint rule: each folder of src/ imports only the folders before it in
// LAYERS, so no import points up the map and folders cannot import each other in a circle. Inside
// components/, a screen's folder imports only itself and shared/, and shared/ only itself.
import path from 'node:path';

export const LAYERS = ['records', 'domain', 'platform', 'demo', 'host', 'composables', 'components', 'views', 'layout'];
// Static files and declarations that any layer may import.
const ANYONE = new Set(['assets', 'types']);

// Where a file of src/ sits: its layer's rank (files directly in src/, the entry points, come last),
// and for components/ the screen folder it serves.
function place(srcRoot, file) {
  const parts = path.relative(srcRoot, file).split(path.sep);
  if (parts[0] === '..' || path.isAbsolute(parts[0])) return null;
  if (parts.length === 1) return { rank: LAYERS.length, name: '(entry)' };
  if (ANYONE.has(parts[0])) return { rank: -1, name: parts[0] };
  const rank = LAYERS.indexOf(parts[0]);
  if (rank < 0) return { rank: LAYERS.length, name: parts[0] };
  const group = parts[0] === 'components' ? (parts.length > 2 ? parts[1] : '') : null;
  return { rank, name: group == null ? parts[0] : `components/${group}`, group };
}

function refusal(from, to) {
  if (to.rank > from.rank) return `${from.name}/ may not import ${to.name}/: imports go down the map (${LAYERS.join(' → ')}).`;
  if (to.rank === from.rank && from.group != null && to.group !== from.group && to.group !== 'shared') {
    return `${from.name}/ may not import ${to.name}/: a screen's components share pieces only through components/shared/.`;
  }
  return null;
}

export const import_direction = {
  meta: { type: 'problem', schema: [], docs: { description: 'keeps imports going down the front end\'s map' } },
  create(context) {
    const srcRoot = path.join(context.cwd, 'src');
    const from = place(srcRoot, context.filename);
    if (!from) return {};
    const check = (node) => {
      const spec = node?.type === 'Literal' && typeof node.value === 'string' ? node.value : null;
      if (!spec || !spec.startsWith('.')) return;
      const to = place(srcRoot, path.resolve(path.dirname(context.filename), spec));
      const message = to && refusal(from, to);
      if (message) context.report({ node, message });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};
