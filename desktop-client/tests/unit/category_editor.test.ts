import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { create_frame, type Frame } from '../../src/composables/frame';
import type { CategoryView } from '../../src/records/types';
import { FakeBridge, flush } from '../support/fake_bridge';

let bridge: FakeBridge;
let frame: Frame;
let categories: CategoryView[];

const category = (id: string, sortOrder = 0): CategoryView => ({ id, name: `名${id}`, color: '#4D82D5', icon: 'house', sortOrder });

beforeEach(async () => {
  bridge = new FakeBridge().install();
  categories = [category('a'), category('b', 1)];
  bridge.responders.list_user_categories = () => categories;
  bridge.responders.get_user_last_task_category = () => 'a';
  bridge.responders.save_user_category = ({ input }) => input;
  bridge.responders.remove_user_category = ({ categoryId }) => {
    categories = categories.filter((c) => c.id !== categoryId);
    return null;
  };
  frame = create_frame();
  await frame.boot();
  await flush();
});

afterEach(() => {
  frame.dispose();
  FakeBridge.uninstall();
});

describe('the category editor', () => {
  it('offers a new category the next palette colour and the count as its order', async () => {
    categories = Array.from({ length: 17 }, (_, i) => category(`c${i}`, i));
    await frame.tasks.load_tasks();
    frame.categories.open_category_editor();
    expect(frame.categories.state.form).toEqual({ id: null, name: '', color: '#13A66A', icon: 'briefcase-business', sortOrder: 17 });
  });

  it('saves the trimmed name, closes, reloads and says so', async () => {
    frame.categories.open_category_editor(categories[1]!);
    frame.categories.set_field('name', '  阅读  ');
    frame.categories.set_field('icon', 'book-open');
    const before = bridge.named('list_user_categories').length;
    await frame.categories.submit_category_editor();
    expect(bridge.named('save_user_category').map((c) => c.args.input)).toEqual([
      { id: 'b', name: '阅读', color: '#4D82D5', icon: 'book-open', sortOrder: 1 },
    ]);
    expect(frame.categories.state.open).toBe(false);
    expect(bridge.named('list_user_categories')).toHaveLength(before + 1);
    expect(frame.toasts.state.toast).toMatchObject({ text: '分类已保存', type: 'success' });
  });

  it('sends nothing for a blank name and keeps the input after a refusal', async () => {
    frame.categories.open_category_editor();
    frame.categories.set_field('name', '   ');
    await frame.categories.submit_category_editor();
    expect(bridge.named('save_user_category')).toEqual([]);

    bridge.responders.save_user_category = () => {
      throw '分类名称需为 1 至 20 个字符';
    };
    frame.categories.set_field('name', '一'.repeat(25));
    expect(frame.categories.state.form.name).toHaveLength(20);
    await frame.categories.submit_category_editor();
    expect(frame.categories.state.open).toBe(true);
    expect(frame.categories.state.saving).toBe(false);
    expect(frame.toasts.state.toast).toMatchObject({ text: '分类名称需为 1 至 20 个字符', type: 'error' });
  });
});

describe('delete_category', () => {
  it('asks first and on no removes nothing', async () => {
    const deleting = frame.categories.delete_category(categories[0]!);
    expect(frame.confirm.state.question?.text).toBe('删除“名a”后，关联事项将变为未分类。是否继续？');
    frame.confirm.answer(false);
    await deleting;
    expect(bridge.named('remove_user_category')).toEqual([]);
  });

  it.each([
    { deleted: 'a', remembered: 'b', why: 'the remembered one gives way to the first other' },
    { deleted: 'b', remembered: 'a', why: 'another one leaves the remembered one' },
  ])('on yes removes it: $why', async ({ deleted, remembered }) => {
    expect(frame.tasks.state.rememberedCategory).toBe('a');
    const deleting = frame.categories.delete_category(categories.find((c) => c.id === deleted)!);
    frame.confirm.answer(true);
    await deleting;
    expect(bridge.named('remove_user_category').map((c) => c.args)).toEqual([{ categoryId: deleted }]);
    expect(frame.tasks.state.rememberedCategory).toBe(remembered);
    expect(frame.tasks.state.categories.map((c) => c.id)).toEqual(['a', 'b'].filter((id) => id !== deleted));
    expect(frame.toasts.state.toast).toMatchObject({ text: '分类已删除，关联事项已保留' });
  });

  it('leaves no remembered category after the last one is gone', async () => {
    categories = [category('a')];
    await frame.tasks.load_tasks();
    const deleting = frame.categories.delete_category(categories[0]!);
    frame.confirm.answer(true);
    await deleting;
    expect(frame.tasks.state.rememberedCategory).toBeNull();
  });
});

describe('the yes/no question', () => {
  it('answers an older question no when a newer one is asked, and no at teardown', async () => {
    const first = frame.confirm.ask_confirmation('一？');
    const second = frame.confirm.ask_confirmation('二？');
    expect(await first).toBe(false);
    expect(frame.confirm.state.question?.text).toBe('二？');
    frame.dispose();
    expect(await second).toBe(false);
  });
});
