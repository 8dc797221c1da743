// Test tooling only: the sale workspace in mode "sale" with the coupon entry and the counter payment
// components over the menu the test host seeded, before any sales page exists. Never part of the bundle.
import '../../src/app.css';
import { mount } from 'svelte';
import SaleHarness from './SaleHarness.svelte';

mount(SaleHarness, { target: document.getElementById('sale')! });
