// Test tooling only: the checkout dialog over a check the test host seeded, opened as the table check page
// opens it, before that page exists. Never part of the embedded bundle.
import '../../src/app.css';
import { mount } from 'svelte';
import CheckoutHarness from './CheckoutHarness.svelte';

mount(CheckoutHarness, { target: document.getElementById('checkout')! });
