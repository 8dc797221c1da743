import type { IconName } from '$lib/components/BackOfficeIcon.svelte';

export function stationIcon(station: string | null | undefined): IconName {
  if (station === 'kitchen' || station === 'bar' || station === 'dessert') return station;
  return 'none';
}
