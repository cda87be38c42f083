import { describe, expect, it } from 'vitest';
import { error_text } from '../../src/domain/errors';

describe('error_text', () => {
  const rows: { name: string; error: unknown; expected: string }[] = [
    { name: 'a host message stays as it is', error: '事项不存在或无权修改', expected: '事项不存在或无权修改' },
    { name: 'an Error loses its "Error:" prefix', error: new Error('账号与同步仅在桌面客户端中可用'), expected: '账号与同步仅在桌面客户端中可用' },
    { name: 'the blanks after the prefix go too', error: 'Error:   数据库已锁定', expected: '数据库已锁定' },
    { name: 'only one leading prefix is removed', error: 'Error: Error: x', expected: 'Error: x' },
    { name: 'a prefix inside the text stays', error: '失败 Error: x', expected: '失败 Error: x' },
    { name: 'an empty message falls back', error: new Error(''), expected: '操作失败，请稍后重试' },
    { name: 'an empty string falls back', error: '', expected: '操作失败，请稍后重试' },
    { name: 'nothing at all falls back', error: undefined, expected: '操作失败，请稍后重试' },
  ];

  it.each(rows)('$name', ({ error, expected }) => {
    expect(error_text(error)).toBe(expected);
  });

  it('takes the caller\'s own fallback', () => {
    expect(error_text('', '系统提醒同步失败，请检查通知权限后重试')).toBe('系统提醒同步失败，请检查通知权限后重试');
  });
});
