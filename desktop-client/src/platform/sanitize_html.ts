// The one sanitiser of HTML that reaches the page; DOMPurify loads on first use.
//
// What it keeps is what release notes need and nothing that could restyle or cover the window,
// ask for a password or make the page fetch: no style elements or attributes, no classes or ids
// (the app's own classes would build an overlay), no forms or inputs, no images or other media.
type Purifier = {
  sanitize(html: string, config: Record<string, unknown>): string;
  addHook(entry: 'afterSanitizeAttributes', hook: (node: Element) => void): void;
};

const NOTES_CONFIG = {
  ALLOWED_TAGS: [
    'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'br', 'hr', 'blockquote',
    'ul', 'ol', 'li', 'strong', 'b', 'em', 'i', 'del', 's', 'code', 'pre', 'a',
    'table', 'thead', 'tbody', 'tr', 'th', 'td',
  ],
  ALLOWED_ATTR: ['href', 'title', 'start', 'align'],
  // Only web addresses; a relative or other-scheme address loses its href. The address test applies
  // to every attribute that is not named here as holding no address.
  ALLOWED_URI_REGEXP: /^https?:\/\//i,
  ADD_URI_SAFE_ATTR: ['start', 'align'],
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
};

let purifier: Promise<Purifier> | undefined;

// The app has one window: a link in sanitised HTML asks for a new one, which the shell hands to the
// user's browser (web addresses) or refuses, so the page itself never navigates away.
function open_links_outside(node: Element) {
  if (node.tagName !== 'A' || !node.hasAttribute('href')) return;
  node.setAttribute('target', '_blank');
  node.setAttribute('rel', 'noopener noreferrer');
}

export async function sanitize_html(html: string): Promise<string> {
  purifier ??= import('dompurify').then((module) => {
    const instance = module.default as unknown as Purifier;
    instance.addHook('afterSanitizeAttributes', open_links_outside);
    return instance;
  });
  return (await purifier).sanitize(html, NOTES_CONFIG);
}
