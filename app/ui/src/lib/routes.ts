/** Onboarding pages render alone: no frame, no lock screen. */
export function isOnboardingPath(pathname: string): boolean {
  return pathname === '/onboarding' || pathname.startsWith('/onboarding/');
}
