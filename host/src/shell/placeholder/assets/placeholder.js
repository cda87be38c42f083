// Shown until the front end is built: proves the page, its module script and the bridge work.
const app = document.getElementById('app');
const logo = document.createElement('img');
logo.src = '/assets/tessoly-icon.svg';
logo.alt = 'Tessoly';
const status = document.createElement('p');
status.id = 'placeholder-status';
status.textContent = '前端尚未构建';
app.append(logo, status);
document.documentElement.dataset.placeholder = 'loaded';
