import { createApp } from 'vue';
import App from './App.vue';
import './styles.css';
import { holiday_calendar } from './domain/holidays';

createApp(App, { frameOptions: { holidays: holiday_calendar } }).mount('#app');
