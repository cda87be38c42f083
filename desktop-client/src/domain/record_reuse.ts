// A reload answers fresh objects for every record. Keeping the previous object of each record
// that did not change (and the previous list when none did) lets the views patch only what
// changed: a view switch reloads the list, and without this it rendered the whole view twice.

// Whether two values parsed from JSON hold the same data (members in any order). Plain loops:
// a reload compares every member of thousands of records.
export function json_equal(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!json_equal(a[i], b[i])) return false;
    return true;
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  let members = 0;
  for (const key in left) {
    // Parsed JSON holds no undefined member, so undefined on the right means it is missing there.
    const l = left[key];
    const r = right[key];
    if (l !== r && (r === undefined || !json_equal(l, r))) return false;
    members += 1;
  }
  return members === Object.keys(right).length;
}

// `fresh` with each record that equals the previous record of its id replaced by that one; the
// previous list itself when the two hold the same records in the same order.
// A reload mostly answers the records in their previous order, so each is first looked for at its
// own place; the look-up by id is built only when one is not there.
export function reuse_unchanged<T extends { id: string }>(previous: T[], fresh: T[]): T[] {
  let byId: Map<string, T> | null = null;
  let same = previous.length === fresh.length;
  const kept = fresh.map((record, i) => {
    let old = previous[i];
    if (old === undefined || old.id !== record.id) {
      byId ??= new Map(previous.map((r) => [r.id, r]));
      old = byId.get(record.id);
    }
    const chosen = old !== undefined && json_equal(old, record) ? old : record;
    if (chosen !== previous[i]) same = false;
    return chosen;
  });
  return same ? previous : kept;
}
