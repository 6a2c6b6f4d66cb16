// One wrapper per backend command that the interface calls. Each sends exactly the argument object
// of the command's wire form (camelCase keys) and hands back the result or the error text unchanged.
import { invoke } from './transport.js';

export const scanDevices = () => invoke('scan_devices', {});
export const connectDevice = (address, protocol) => invoke('connect_device', { address, protocol });
export const connectSquare = () => invoke('connect_square', {});
export const getConnectionStatus = () => invoke('get_connection_status', {});
export const fineAdjust = (direction) => invoke('fine_adjust', { direction });
export const gearUp = () => invoke('gear_up', {});
export const gearDown = () => invoke('gear_down', {});
export const getGearboxState = () => invoke('get_gearbox_state', {});
export const getConfig = () => invoke('get_config', {});
export const takeConfigLoadProblem = () => invoke('take_config_load_problem', {});
export const saveConfig = (config) => invoke('save_config', { config });
export const getProfiles = () => invoke('get_profiles', {});
export const createProfile = (name) => invoke('create_profile', { name });
export const deleteProfile = (name) => invoke('delete_profile', { name });
export const resetToDefaults = () => invoke('reset_to_defaults', {});
export const openLogFolder = () => invoke('open_log_folder', {});
export const copyRecentLogs = () => invoke('copy_recent_logs', {});
export const getLocalIp = () => invoke('get_local_ip', {});
export const startDircon = (port, cyclingApp) => invoke('start_dircon', { port, cyclingApp });
export const stopDircon = () => invoke('stop_dircon', {});
export const startMywhoosh = (port) => invoke('start_mywhoosh', { port });
export const stopMywhoosh = () => invoke('stop_mywhoosh', {});
export const takeServerStartFailures = () => invoke('take_server_start_failures', {});

// The interface's own log lines; `location` travels only when there is one.
export const logFromFrontend = (level, message, location) =>
  invoke('log_from_frontend', location == null ? { level, message } : { level, message, location });
