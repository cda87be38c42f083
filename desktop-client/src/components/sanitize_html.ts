// The one sanitiser of HTML that reaches the page; DOMPurify loads on first use.
type Purifier = { sanitize(html: string): string };

let purifier: Promise<Purifier> | undefined;

export async function sanitize_html(html: string): Promise<string> {
  purifier ??= import('dompurify').then((module) => module.default as Purifier);
  return (await purifier).sanitize(html);
}
