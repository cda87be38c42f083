// What the workspace makes for its screens and hands down: the notification centre's state and the
// backup dialog, both created with the workspace and gone with it.
import { inject, type InjectionKey } from 'vue';
import type { BackupDialog } from './backup_dialog';
import type { UpdateCenter } from './update_center';

export interface WorkspaceParts {
  updates: UpdateCenter;
  backup: BackupDialog;
}

export const WORKSPACE_KEY: InjectionKey<WorkspaceParts> = Symbol('workspace');

export function use_workspace(): WorkspaceParts {
  const parts = inject(WORKSPACE_KEY);
  if (!parts) throw new Error('use_workspace() outside the workspace');
  return parts;
}
