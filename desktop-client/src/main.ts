import { createApp } from 'vue';
import App from './App.vue';
import './styles.css';
import { holiday_calendar } from './platform/holidays';
import { create_reminder_scheduler } from './host/reminder_scheduler';

createApp(App, { frameOptions: { holidays: holiday_calendar, create_reminder_scheduler } }).mount('#app');
