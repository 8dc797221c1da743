/**
 * The cloud server a new device pairs with: sent as `host` when the device login starts. Deployments that
 * run their own server change it here.
 */
export const CLOUD_SERVER_URL = 'https://api.durnavi.com';
