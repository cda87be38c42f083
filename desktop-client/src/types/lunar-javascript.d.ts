// The part of the lunar-calendar package the front end uses; the package ships no types.
declare module 'lunar-javascript' {
  export interface Lunar {
    getMonth(): number; // negative for a leap month
    getDay(): number;
    getMonthInChinese(): string;
    getDayInChinese(): string;
    getYearShengXiao(): string;
    getFestivals(): string[];
    getOtherFestivals(): string[];
    getJieQi(): string;
  }

  export interface Solar {
    getLunar(): Lunar;
    getWeek(): number;
    getXingZuo(): string;
    getFestivals(): string[];
  }

  export const Solar: {
    fromYmd(year: number, month: number, day: number): Solar;
  };
}
