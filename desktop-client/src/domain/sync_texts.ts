// What the sync screen says about a status.
import type { BindStrategy, SyncStatus } from '../records/types';

// The first that applies.
export function sync_state_text(status: SyncStatus): string {
  if (status.syncing) return '正在同步…';
  if (status.needsReauth) return '登录已失效，请重新登录';
  if (status.error) return '同步失败';
  if (status.initializing) return '首次上传进行中，可继续重试';
  if (status.bound) return '已就绪';
  return '等待绑定';
}

// The note on remote records this device set aside; none when there are none.
export function refused_text(refusedCount: number): string {
  if (refusedCount <= 0) return '';
  return `有 ${refusedCount} 条云端记录无法写入本机，已另行保存，其余数据照常同步`;
}

export function remote_text(remoteEmpty: boolean | null): string {
  if (remoteEmpty === null) return '尚未确认';
  return remoteEmpty ? '远端为空' : '远端已有数据';
}

export function last_sync_text(lastSyncAt: number | null): string {
  if (lastSyncAt === null) return '尚未同步';
  const date = new Date(lastSyncAt);
  if (!Number.isFinite(lastSyncAt) || Number.isNaN(date.getTime())) return '时间未知';
  return date.toLocaleString('zh-CN', { hour12: false });
}

export const STRATEGIES: { value: BindStrategy; label: string; hint: string }[] = [
  { value: 'upload', label: '上传本机数据', hint: '以本机数据初始化远端；适合远端为空时使用。' },
  { value: 'merge', label: '合并本机与远端', hint: '合并两端数据，保留双方记录。' },
  { value: 'remote', label: '使用远端替换本机', hint: '本机现有数据将被远端数据替换，请先导出备份。' },
];
