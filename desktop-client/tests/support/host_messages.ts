// The bridge's own refusal texts, from the file the host's tests check against its code, so that the
// fake bridges refuse exactly as the host does.
import messages from '../../../host/src/commands/bridge_texts.json';

export const COMMAND_NOT_FOUND_TEMPLATE: string = messages.commandNotFound;

export function command_not_found_text(name: string): string {
  return COMMAND_NOT_FOUND_TEMPLATE.replace('{name}', name);
}
