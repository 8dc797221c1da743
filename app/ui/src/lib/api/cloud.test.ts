import { afterEach, describe, expect, it } from 'vitest';
import { installFakeHost } from '$lib/testing/fake-host';
import { CLOUD_SERVER_URL, cloudServerUrl } from './cloud';

afterEach(() => {
  globalThis.__MORVIKA__ = undefined;
});

describe('the cloud address a device pairs with', () => {
  it('is the built-in one when the build names none', () => {
    expect(CLOUD_SERVER_URL).toBe('https://api.durnavi.com');
  });

  it.each([
    ['names none', undefined, 'https://api.durnavi.com'],
    ['answers null', () => Promise.resolve(null), 'https://api.durnavi.com'],
    ['fails', () => Promise.reject(new Error('yok')), 'https://api.durnavi.com'],
    ['names a stand-in', () => Promise.resolve('http://127.0.0.1:4100'), 'http://127.0.0.1:4100'],
  ])('follows the program when its host %s', async (_, cloudServer, expected) => {
    const host = installFakeHost();
    if (cloudServer) Object.assign(host, { cloudServer });
    expect(await cloudServerUrl()).toBe(expected);
  });
});
