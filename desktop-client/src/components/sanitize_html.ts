// The one sanitiser of HTML that reaches the page; DOMPurify loads on first use.
type Purifier = {
  sanitize(html: string): string;
  addHook(entry: 'afterSanitizeAttributes', hook: (node: Element) => void): void;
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
  return (await purifier).sanitize(html);
}
