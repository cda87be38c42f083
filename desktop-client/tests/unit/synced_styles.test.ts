// Synced colours and photos are outside input: whatever a category's colour or an anniversary's
// photo holds, the page binds only `#rrggbb` into styles and only JPEG data URLs into images, and
// the record keeps its other fields on screen.
import { afterEach, describe, expect, it, vi } from 'vitest';
import TaskEditorModal from '../../src/components/task_editor/TaskEditorModal.vue';
import CategoryEditorDialog from '../../src/components/categories/CategoryEditorDialog.vue';
import type { CategoryView } from '../../src/records/types';
import { flush } from '../support/fake_bridge';
import { make_task } from '../support/tasks';
import { data_url, jpeg_bytes, make_anniversary } from '../support/anniversaries';
import { WorkspaceFixture } from '../support/workspace';

const TODAY = '2026-05-06';
const workspace = new WorkspaceFixture();
afterEach(() => workspace.dispose());

// Every inline style the page holds, as it wrote them.
const styles = () => [...document.querySelectorAll<HTMLElement>('[style]')].map((e) => e.getAttribute('style')!).join('\n');
const style_of = (selector: string) => document.querySelector<HTMLElement>(selector)?.getAttribute('style') ?? '';

describe('a synced category colour', () => {
  const category = (color: string): CategoryView => ({ id: 'cat-1', name: '工作', color, icon: 'briefcase-business', sortOrder: 0 });
  const task = make_task({ id: 't-1', title: '写周报', categoryId: 'cat-1', plannedDate: TODAY });

  it.each([
    ['a remote image', 'url(http://evil.test/c.png)'],
    ['a variable with a remote fallback', 'var(--x, url(http://evil.test/v.png))'],
    ['a colour with a second declaration', '#13a66a; background-image: url(http://evil.test/d.png)'],
    ['an image set', 'image-set("http://evil.test/s.png" 1x)'],
    ['a named colour', 'red'],
    ['a short hex colour', '#fff'],
    ['not hex', '#12345g'],
    ['nothing', ''],
  ])('%s draws as the neutral grey on every screen that binds it', async (_name, color) => {
    await workspace.boot((b) => {
      b.responders.list_user_categories = () => [category(color)];
      b.responders.list_user_tasks = () => [{ ...task, categoryColor: color }];
      b.responders.list_user_task_children = () => [];
    });
    const drawn: string[] = [];
    for (const view of ['all', 'week', 'month', 'categories'] as const) {
      await workspace.show(view, TODAY, { TaskEditorModal, CategoryEditorDialog });
      drawn.push(styles());
      if (view === 'all') {
        expect(style_of('.board-column-dot')).toContain('background: rgb(139, 152, 168)');
        expect(style_of('.board-card')).toContain('--card-color: #8b98a8');
        await workspace.frame.editor.open_task_editor({ item: { ...task, categoryColor: color } });
        await flush();
        expect(style_of('.te-category')).toContain('background: rgb(47, 128, 237)');
        expect(document.querySelector('.te-category')?.getAttribute('aria-label')).toBe('选择分类，当前工作');
        drawn.push(styles());
      }
      if (view === 'categories') {
        expect(style_of('.category-icon')).toBe('color: rgb(139, 152, 168); background: rgba(139, 152, 168, 0.13);');
        expect(document.querySelector('.category-name')?.textContent).toBe('工作');
        workspace.frame.categories.open_category_editor(category(color));
        await flush();
        drawn.push(styles());
      }
      workspace.unmount();
    }
    expect(drawn.join('\n')).not.toMatch(/url\(|var\(|image-set|evil/);
  });

  it('a stored #rrggbb colour is drawn as it is', async () => {
    await workspace.boot((b) => {
      b.responders.list_user_categories = () => [category('#13A66A')];
      b.responders.list_user_tasks = () => [{ ...task, categoryColor: '#13A66A' }];
    });
    await workspace.show('all', TODAY);
    expect(style_of('.board-column-dot')).toContain('background: rgb(19, 166, 106)');
    expect(style_of('.board-card')).toContain('--card-color: #13a66a');
  });
});

describe('a synced anniversary photo', () => {
  const good = data_url(jpeg_bytes(48));
  const too_large = data_url(jpeg_bytes(300 * 1024 + 3));

  it.each([
    ['a web address', 'http://evil.test/p.jpg'],
    ['a secure web address', 'https://evil.test/p.jpg'],
    ['another image type', data_url(jpeg_bytes(48), 'image/png')],
    ['an SVG data URL', 'data:image/svg+xml;base64,PHN2Zz48L3N2Zz4='],
    ['a protocol-relative address', '//evil.test/p.jpg'],
    ['a JPEG data URL larger than the store accepts', too_large],
    ['not text', 42 as unknown as string],
  ])('given as %s is not drawn; the good photo, the title and notes stay', async (_name, photo) => {
    vi.useFakeTimers({ now: new Date(2026, 4, 6, 10, 0), toFake: ['Date'] });
    const anniversary = make_anniversary({ id: 'a-1', title: '相识', notes: '第一次见面' });
    await workspace.boot((b) => {
      b.responders.list_user_anniversaries = () => [anniversary];
      b.responders.get_user_anniversary = () => ({ ...anniversary, photos: [photo, good], coverIndex: 0 });
      b.responders.list_user_anniversary_records = () => [];
    });
    await workspace.show('anniversaries', TODAY);
    const images = () => [...document.querySelectorAll('img:not(.app-logo)')].map((img) => img.getAttribute('src'));
    expect(document.querySelector('.adt-title')?.textContent).toBe('相识');
    expect(document.querySelector('.adt-notes')?.textContent).toBe('第一次见面');
    expect(images()).toEqual([good]);
    const bad = document.querySelector<HTMLButtonElement>('[aria-label="查看照片 1"]')!;
    expect(bad.disabled).toBe(true);
    expect(bad.textContent).toContain('照片无法显示');
    bad.click();
    await flush();
    expect(document.querySelector('[aria-label="照片预览"]')).toBeNull();

    document.querySelector<HTMLButtonElement>('[aria-label="查看照片 2"]')!.click();
    await flush();
    expect(document.querySelector('.pp-image')?.getAttribute('src')).toBe(good);
    document.querySelector<HTMLButtonElement>('[aria-label="关闭照片预览"]')!.click();
    await flush();

    // The editor keeps the photo in its list (to replace or remove) without drawing it.
    document.querySelector<HTMLButtonElement>('[aria-label="编辑纪念日"]')!.click();
    await flush();
    expect(document.querySelector<HTMLInputElement>('input[placeholder="例如：我们的相伴纪念日"]')!.value).toBe('相识');
    expect(document.querySelector('[aria-label="更换照片 1"]')?.textContent).toContain('照片无法显示');
    expect(images()).toEqual([good, good]);
  });
});
