// The record check of the anniversary rules, until those rules are in the front end.
import type { RecordValidator } from './anniversaries';
import { refuse } from './storage';

export const validate_demo_record: RecordValidator = () => refuse('纪念日记录暂不可用');
