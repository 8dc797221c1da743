import { describe, expect, it } from 'vitest';
import { imageAddress } from './product-image';

const toAddress = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

describe('imageAddress', () => {
  it('prefers the freshly downloaded file, then the stored one, else none', () => {
    const cache = new Map([[7, '/cache/urun-gorsel/7-new.jpg']]);
    expect(imageAddress({ id: 7, image_local: '/cache/urun-gorsel/7.jpg' }, cache, toAddress)).toBe(
      'asset://localhost/%2Fcache%2Furun-gorsel%2F7-new.jpg',
    );
    expect(imageAddress({ id: 8, image_local: '/cache/urun-gorsel/8.jpg' }, cache, toAddress)).toBe(
      'asset://localhost/%2Fcache%2Furun-gorsel%2F8.jpg',
    );
    expect(imageAddress({ id: 9, image_local: null }, cache, toAddress)).toBeNull();
  });
});
