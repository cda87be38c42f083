import { afterEach, describe, expect, it, vi } from 'vitest';
import { Solar } from 'lunar-javascript';
import { anniversary_lunar_info, calendar_day_labels } from '../../../src/domain/lunar';
import { load_lunar_labels, load_lunar_labels_when_idle, loaded_lunar_labels } from '../../../src/platform/lunar_loader';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('calendar_day_labels', () => {
  it.each([
    { date: '2020-10-01', label: '十五', marker: '国庆节', why: 'a listed Gregorian festival wins over 中秋节' },
    { date: '2024-02-10', label: '正月', marker: '春节', why: 'the first of a month shows the month' },
    { date: '2024-09-17', label: '十五', marker: '中秋节', why: 'a main lunar festival' },
    { date: '2024-04-04', label: '廿六', marker: '清明', why: 'a solar term' },
    { date: '2024-04-03', label: '廿五', marker: '寒食节', why: 'the day before 清明' },
    { date: '2025-05-11', label: '十四', marker: '母亲节', why: 'the second Sunday of May' },
    { date: '2025-06-15', label: '二十', marker: '父亲节', why: 'the third Sunday of June' },
    { date: '2025-11-27', label: '初八', marker: '感恩节', why: 'the fourth Thursday of November' },
    { date: '2025-03-15', label: '十六', marker: null, why: 'a Gregorian festival outside the set never shows' },
    { date: '2024-02-09', label: '三十', marker: '除夕', why: 'the last day of a thirty-day twelfth month' },
    { date: '2025-01-28', label: '廿九', marker: '除夕', why: 'the last day of a twenty-nine-day twelfth month' },
    { date: '2024-02-08', label: '廿九', marker: null, why: 'the 29th of a thirty-day twelfth month is no 除夕' },
    { date: '2025-01-07', label: '初八', marker: '腊八节', why: 'the eighth day of 腊月' },
    { date: '2023-12-22', label: '初十', marker: '冬至', why: 'the winter solstice' },
    { date: '2020-05-23', label: '闰四月', marker: null, why: 'the first day of a leap month' },
    { date: '2006-08-30', label: '初七', marker: null, why: 'the seventh of a leap seventh month is no 七夕节' },
    { date: '2006-09-07', label: '十五', marker: null, why: 'the fifteenth of a leap seventh month is no 中元节' },
    { date: '2000-02-19', label: '十五', marker: '元宵节', why: 'a lunar festival wins over the solar term 雨水' },
    { date: '2002-08-23', label: '十五', marker: '中元节', why: 'a minor festival of the set wins over 处暑' },
    { date: '2016-10-31', label: '十月', marker: '万圣节前夜', why: 'a Gregorian festival wins over 寒衣节' },
    { date: '2018-11-22', label: '十五', marker: '感恩节', why: 'a Gregorian festival wins over 下元节 and 小雪' },
    { date: '2026-02-11', label: '廿四', marker: null, why: 'minor festivals outside the set (祭灶日) never show' },
  ])('$date: $why', ({ date, label, marker }) => {
    expect(calendar_day_labels(date)).toEqual({ lunarLabel: label, marker });
  });

  it.each(['2024-02', '2024-02-10-1', '2024-0x-10', '2024--10', '2024-02-', '', '2024-02-30', '2024-13-01'])(
    'gives nothing for %j without asking the calendar',
    (date) => {
      const asked = vi.spyOn(Solar, 'fromYmd');
      expect(calendar_day_labels(date)).toEqual({ lunarLabel: '', marker: null });
      expect(asked).not.toHaveBeenCalled();
    },
  );

  it('accepts whole numbers that are not padded', () => {
    expect(calendar_day_labels('2024-2-10')).toEqual({ lunarLabel: '正月', marker: '春节' });
  });

  it('gives nothing for a date the calendar cannot place', () => {
    expect(calendar_day_labels('1582-10-10')).toEqual({ lunarLabel: '', marker: null });
  });
});

describe('anniversary_lunar_info', () => {
  it.each([
    { date: '2024-09-17', info: { lunar: '八月十五', zodiac: '龙', star: '处女座', weekday: '周二' } },
    { date: '2020-05-24', info: { lunar: '闰四月初二', zodiac: '鼠', star: '双子座', weekday: '周日' } },
    { date: '2025-01-22', info: { lunar: '腊月廿三', zodiac: '龙', star: '水瓶座', weekday: '周三' } },
    { date: '1900-01-01', info: { lunar: '腊月初一', zodiac: '猪', star: '摩羯座', weekday: '周一' } },
  ])('$date', ({ date, info }) => {
    expect(anniversary_lunar_info(date)).toEqual(info);
  });

  it.each([
    { date: '2025-01-15', zodiac: '龙', why: 'January before the Spring Festival keeps the old year' },
    { date: '2025-02-01', zodiac: '蛇', why: 'after the Spring Festival but before 立春 is the new year' },
    { date: '2024-02-09', zodiac: '兔', why: '除夕 is still the old year' },
    { date: '2024-02-10', zodiac: '龙', why: 'the Spring Festival begins the new year' },
  ])('zodiac on $date: $why', ({ date, zodiac }) => {
    expect(anniversary_lunar_info(date).zodiac).toBe(zodiac);
  });

  // Each boundary of the star signs, the last day of one sign and the first of the next.
  it.each([
    ['01-19', '摩羯'], ['01-20', '水瓶'], ['02-18', '水瓶'], ['02-19', '双鱼'], ['03-20', '双鱼'], ['03-21', '白羊'],
    ['04-19', '白羊'], ['04-20', '金牛'], ['05-20', '金牛'], ['05-21', '双子'], ['06-21', '双子'], ['06-22', '巨蟹'],
    ['07-22', '巨蟹'], ['07-23', '狮子'], ['08-22', '狮子'], ['08-23', '处女'], ['09-22', '处女'], ['09-23', '天秤'],
    ['10-23', '天秤'], ['10-24', '天蝎'], ['11-22', '天蝎'], ['11-23', '射手'], ['12-21', '射手'], ['12-22', '摩羯'],
  ])('star sign on %s is %s', (day, sign) => {
    expect(anniversary_lunar_info(`2023-${day}`).star).toBe(`${sign}座`);
  });

  it.each(['1899-12-31', '2024-02-30', '2024-2-03', '2024-02-3', 'x'])('refuses %j', (date) => {
    expect(() => anniversary_lunar_info(date)).toThrow('请选择有效的公历日期');
  });
});

describe('load_lunar_labels', () => {
  it('loads the labels once and hands out the same module', async () => {
    const [first, second] = await Promise.all([load_lunar_labels(), load_lunar_labels()]);
    expect(first).toBe(second);
    expect(first.calendar_day_labels('2024-02-10').marker).toBe('春节');
  });

  it('loads when the page is idle and then hands the module to the warm-up, in an idle time too', async () => {
    const idle: (() => void)[] = [];
    vi.stubGlobal('requestIdleCallback', (run: () => void) => idle.push(run));
    const warm = vi.fn();
    load_lunar_labels_when_idle(warm);
    expect(idle).toHaveLength(1);
    expect(warm).not.toHaveBeenCalled();
    await vi.waitFor(() => {
      idle.splice(0).forEach((run) => run());
      expect(warm).toHaveBeenCalledTimes(1);
    });
    expect(warm).toHaveBeenCalledWith(loaded_lunar_labels());
    expect(loaded_lunar_labels()?.calendar_day_labels('2024-02-10').marker).toBe('春节');
  });
});
