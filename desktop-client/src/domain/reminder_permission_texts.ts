// What the reminder dialog's permission line and the permission dialog say for each status.

export const NO_SERVICE_LINE = '提醒配置可保存，但尚不能送达：当前桌面没有运行系统通知服务。通知服务启动后，返回应用即可恢复提醒。';
export const NO_SERVICE_HEADING = '系统通知服务未运行';
export const NO_SERVICE_TEXT =
  '提醒配置已保留。当前桌面没有可用的系统通知服务，Tessoly暂时无法发送提醒。启动通知服务后返回应用，未来提醒会自动恢复排程。';

export function permission_line(status: string, detail: string): string {
  switch (status) {
    case 'granted':
      return detail || '系统通知已允许。提醒仅在应用运行期间排程，横幅和声音受系统通知设置及专注模式影响。';
    case 'unsupported':
      return '仅桌面客户端支持系统提醒。';
    case 'not_determined':
      return '提醒配置可保存，需允许Tessoly发送系统通知后才能送达。';
    case 'error':
      return detail || '无法确认 macOS 通知权限，请重新尝试。';
    case 'no_service':
      return NO_SERVICE_LINE;
    default:
      return '提醒配置可保存，但尚不能送达。请在系统通知设置中允许“Tessoly”发送通知。';
  }
}

export function permission_dialog_texts(status: string, detail: string): { heading: string; text: string } {
  if (status === 'denied') {
    return {
      heading: '需要开启系统通知',
      text: '提醒配置已保留。请在系统设置中允许“Tessoly”发送通知，返回应用后自动恢复未来提醒的排程。',
    };
  }
  if (status === 'no_service') return { heading: NO_SERVICE_HEADING, text: NO_SERVICE_TEXT };
  if (status === 'error') {
    return { heading: '无法请求系统通知', text: detail || 'macOS 未能完成通知授权，请确认应用仍在运行后重新尝试。' };
  }
  return { heading: '允许系统通知', text: 'Tessoly会在事项到达提醒时间时向你发送系统通知。' };
}
