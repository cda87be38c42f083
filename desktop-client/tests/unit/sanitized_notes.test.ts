// @vitest-environment jsdom
// The sanitiser is checked under jsdom on purpose: DOMPurify under happy-dom lets onerror= and
// javascript: links through.
import { describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import SanitizedHtml from '../../src/components/SanitizedHtml.vue';
import { sanitize_html } from '../../src/components/sanitize_html';
import { NO_NOTES_TEXT, render_update_notes } from '../../src/update/notes';

const HOSTILE = [
  '<img src="x" onerror="window.__pwned = 1">',
  '<script>window.__pwned = 2</script>',
  '<a href="javascript:window.__pwned = 3">点我</a>',
  '<a href="JaVaScRiPt:alert(1)">大小写</a>',
  '<p onclick="alert(1)">段落</p>',
].join('');

function expect_harmless(container: ParentNode) {
  expect(container.querySelector('script')).toBeNull();
  for (const element of container.querySelectorAll('*')) {
    for (const attribute of element.attributes) {
      expect(attribute.name.startsWith('on')).toBe(false);
      expect(attribute.value.toLowerCase()).not.toContain('javascript:');
    }
  }
}

describe('sanitize_html', () => {
  it('removes scripts, event handlers and javascript: links and keeps the text and safe links', async () => {
    const html = await sanitize_html(`${HOSTILE}<a href="https://code.example.test/c/abc">查看此提交</a>`);
    const box = document.createElement('div');
    box.innerHTML = html;
    expect_harmless(box);
    expect(box.querySelector('img')).not.toBeNull();
    expect(box.textContent).toContain('点我');
    expect(box.querySelector('a[href="https://code.example.test/c/abc"]')?.textContent).toBe('查看此提交');
  });
});

describe('links in sanitised HTML', () => {
  // The app has one window: every link asks for a new one, which the shell gives to the browser.
  it.each([
    ['a commit page', '<a href="https://code.example.test/c/abc">查看此提交</a>'],
    ['a relative address', '<a href="/index.html">首页</a>'],
    ['a link that named its own frame', '<a href="https://code.example.test/" target="_self">本窗口</a>'],
  ])('%s opens outside the page', async (_name, html) => {
    const box = document.createElement('div');
    box.innerHTML = await sanitize_html(html);
    const link = box.querySelector('a')!;
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('rel')).toBe('noopener noreferrer');
  });
});

describe('render_update_notes', () => {
  it('renders GitHub-flavoured Markdown with line breaks, sanitised', async () => {
    const html = await render_update_notes(
      `### abc1234\n\n第一行\n第二行\n\n[查看此提交](https://code.example.test/c/abc)\n\n[坏链接](javascript:alert(1))\n\n~~旧的~~\n\n${HOSTILE}`,
    );
    const box = document.createElement('div');
    box.innerHTML = html;
    expect_harmless(box);
    expect(box.querySelector('h3')?.textContent).toBe('abc1234');
    expect(box.querySelector('p')?.innerHTML).toBe('第一行<br>第二行');
    expect(box.querySelector('del')?.textContent).toBe('旧的');
    expect(box.querySelector('a[href="https://code.example.test/c/abc"]')).not.toBeNull();
  });

  it('shows the placeholder for empty notes', async () => {
    expect(await render_update_notes('  \n')).toBe(`<p>${NO_NOTES_TEXT}</p>\n`);
  });
});

describe('SanitizedHtml', () => {
  it('inserts only the sanitised form of what it is given, and follows changes', async () => {
    const wrapper = mount(SanitizedHtml, { props: { html: `<p>说明</p>${HOSTILE}` }, attachTo: document.body });
    await vi.waitFor(() => expect(wrapper.text()).toContain('说明'));
    expect_harmless(wrapper.element);
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
    await wrapper.setProps({ html: '<em>新的</em>' });
    await vi.waitFor(() => expect(wrapper.find('em').text()).toBe('新的'));
    wrapper.unmount();
  });
});
